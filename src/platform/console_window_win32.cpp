#include <windows.h>

#include "platform/console_window.hpp"

namespace programmer {
namespace {

bool IsConsole(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != FALSE;
}

}  // namespace

ConsoleFacts ReadConsoleFacts() {
  // Room for two: whether anyone else shares the console is all that counts.
  DWORD processes[2] = {};
  return ConsoleFacts{
      .processesOnConsole = static_cast<unsigned>(GetConsoleProcessList(processes, 2)),
      .inputIsConsole = IsConsole(STD_INPUT_HANDLE),
      .outputIsConsole = IsConsole(STD_OUTPUT_HANDLE),
  };
}

void WaitForEnter() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  // Keys pressed while the run was busy must not close the window unread.
  FlushConsoleInputBuffer(input);
  wchar_t typed[64];
  for (;;) {
    DWORD got = 0;
    // Line input returns once Enter is pressed; a closed console ends the read with an error.
    if (!ReadConsoleW(input, typed, 64, &got, nullptr) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      if (typed[i] == L'\r' || typed[i] == L'\n') return;
    }
  }
}

}  // namespace programmer
