#pragma once
// The Win32 functions of the serial port, as a table that tests replace to
// drive what a real device rarely shows on demand: pending operations, waits
// that run out, cancelled and aborted operations, completions with no bytes.
// Production uses the table as it starts.

#include <windows.h>

namespace programmer {

struct SerialWin32Calls {
  HANDLE(WINAPI* createFile)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  BOOL(WINAPI* getCommState)(HANDLE, LPDCB);
  BOOL(WINAPI* setCommState)(HANDLE, LPDCB);
  BOOL(WINAPI* setCommTimeouts)(HANDLE, LPCOMMTIMEOUTS);
  BOOL(WINAPI* clearCommError)(HANDLE, LPDWORD, LPCOMSTAT);
  BOOL(WINAPI* readFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
  BOOL(WINAPI* writeFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
  DWORD(WINAPI* waitForSingleObject)(HANDLE, DWORD);
  BOOL(WINAPI* getOverlappedResult)(HANDLE, LPOVERLAPPED, LPDWORD, BOOL);
  BOOL(WINAPI* cancelIo)(HANDLE);
  BOOL(WINAPI* closeHandle)(HANDLE);
  BOOL(WINAPI* flushFileBuffers)(HANDLE);
  BOOL(WINAPI* purgeComm)(HANDLE, DWORD);
};

// The table every Win32 serial port calls through; starts with the system's functions.
SerialWin32Calls& SerialCalls();

}  // namespace programmer
