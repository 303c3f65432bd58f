// Serial ports on Windows: the Win32 communications functions on a device
// opened for overlapped input and output.
//
// Reads behave alike on Windows and under Wine (whose overlapped ReadFile
// completes only once the whole requested count has arrived): bytes that the
// driver already holds (ClearCommError's cbInQue) are read exactly, and
// otherwise one byte is awaited for at most one 1000 ms cycle.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "platform/bounded_call.hpp"
#include "platform/serial_calls_win32.hpp"
#include "platform/serial_port.hpp"
#include "platform/serial_timeouts.hpp"
#include "platform/win32_text.hpp"

namespace programmer {
namespace {

using std::chrono::milliseconds;

constexpr DWORD kReadCycleMs = 1000;
// The write itself has no time-out (COMMTIMEOUTS), but waiting for it is bounded.
constexpr DWORD kWriteWaitMs = static_cast<DWORD>(kWriteStallLimit.count());

// What a bounded overlapped operation came to.
struct Completion {
  bool done = false;  // false: the wait ran out and the operation was cancelled
  DWORD bytes = 0;
  DWORD error = ERROR_SUCCESS;  // set when the operation itself failed
};

class Event {
 public:
  Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

class Win32SerialPort final : public SerialPort {
 public:
  explicit Win32SerialPort(HANDLE handle) : handle_(handle) {}
  bool HasEvent() const { return event_.get() != nullptr; }
  ~Win32SerialPort() override { (void)Close(); }
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  Result<void> Write(std::string_view bytes) override;
  Result<std::size_t> Read(std::span<char> into, Deadline deadline) override;
  Result<void> Drain() override;
  Result<void> Close() override;

 private:
  // Starts an overlapped ReadFile or WriteFile and waits at most waitMs for it;
  // on expiry cancels it and collects what it did.
  template <class Start>
  Completion RunOverlapped(Start start, DWORD waitMs);
  Result<void> ReapplyState();

  HANDLE handle_;
  Event event_;
};

template <class Start>
Completion Win32SerialPort::RunOverlapped(Start start, DWORD waitMs) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = event_.get();
  ResetEvent(event_.get());
  Completion result;
  if (!start(&overlapped)) {
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) {
      result.done = true;
      result.error = code;
      return result;
    }
    if (SerialCalls().waitForSingleObject(event_.get(), waitMs) != WAIT_OBJECT_0) {
      SerialCalls().cancelIo(handle_);
      // Waits for the cancellation; what completed meanwhile still counts.
      if (SerialCalls().getOverlappedResult(handle_, &overlapped, &result.bytes, TRUE)) {
        result.done = result.bytes > 0;
      } else if (const DWORD failure = GetLastError(); failure != ERROR_OPERATION_ABORTED) {
        result.done = true;
        result.error = failure;
      }
      return result;
    }
  }
  result.done = true;
  if (!SerialCalls().getOverlappedResult(handle_, &overlapped, &result.bytes, TRUE)) result.error = GetLastError();
  return result;
}

Result<void> Win32SerialPort::Write(std::string_view bytes) {
  if (handle_ == INVALID_HANDLE_VALUE) return Fail(SystemErrorText(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    const DWORD count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 0x10000000));
    const Completion written = RunOverlapped(
        [&](OVERLAPPED* overlapped) {
          return SerialCalls().writeFile(handle_, bytes.data(), count, nullptr, overlapped);
        },
        kWriteWaitMs);
    if (written.error != ERROR_SUCCESS) return Fail(SystemErrorText(written.error));
    if (!written.done || written.bytes == 0) return Fail(WriteStallError());
    bytes.remove_prefix(written.bytes);
  }
  return {};
}

Result<std::size_t> Win32SerialPort::Read(std::span<char> into, Deadline deadline) {
  if (into.empty()) return 0;
  for (;;) {
    if (handle_ == INVALID_HANDLE_VALUE) return Fail(SystemErrorText(ERROR_INVALID_HANDLE));
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Fail(ReadTimeoutError());

    DWORD errors = 0;
    COMSTAT status{};
    if (!SerialCalls().clearCommError(handle_, &errors, &status)) {
      const DWORD code = GetLastError();
      // A device that has gone fails the presence check too, which closes the port.
      if (auto present = ReapplyState(); !present) return Fail(present.error());
      return Fail(SystemErrorText(code));
    }

    // Bytes already waiting come at once; otherwise wait for one byte, for at
    // most one cycle and never past the deadline.
    const DWORD count = status.cbInQue > 0 ? static_cast<DWORD>(std::min<std::size_t>(status.cbInQue, into.size())) : 1;
    const auto left = std::chrono::ceil<milliseconds>(deadline - now).count();
    const DWORD waitMs = static_cast<DWORD>(std::min<long long>(left, kReadCycleMs));
    const Completion read = RunOverlapped(
        [&](OVERLAPPED* overlapped) {
          return SerialCalls().readFile(handle_, into.data(), count, nullptr, overlapped);
        },
        waitMs);
    if (read.error != ERROR_SUCCESS) {
      // A read fails mostly because the device has gone (unplugged while the
      // read was pending): the presence check then closes the port, as after
      // an empty cycle. The error is the read's own.
      const ErrorKind kind = ReapplyState() ? ErrorKind::Generic : ErrorKind::Lost;
      if (read.error == ERROR_OPERATION_ABORTED) {
        return Fail("Port has been closed: " + SystemErrorText(read.error), kind);
      }
      return Fail(SystemErrorText(read.error), kind);
    }
    if (read.done && read.bytes > 0) return static_cast<std::size_t>(read.bytes);

    // An empty cycle: applying the state again tells whether the device is still there.
    if (auto present = ReapplyState(); !present) return Fail(present.error());
  }
}

Result<void> Win32SerialPort::ReapplyState() {
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!SerialCalls().getCommState(handle_, &dcb) || !SerialCalls().setCommState(handle_, &dcb)) {
    const DWORD code = GetLastError();
    (void)Close();
    return Fail(SystemErrorText(code), ErrorKind::Lost);
  }
  return {};
}

Result<void> Win32SerialPort::Drain() {
  if (handle_ == INVALID_HANDLE_VALUE) return Fail(SystemErrorText(ERROR_INVALID_HANDLE));
  const HANDLE handle = handle_;
  const auto flush = SerialCalls().flushFileBuffers;
  const auto purge = SerialCalls().purgeComm;
  // FlushFileBuffers waits as long as the device takes nothing; discarding the
  // output releases it when the stall limit has passed.
  const std::optional<int> error = RunBounded(
      [handle, flush] { return flush(handle) ? 0 : static_cast<int>(GetLastError()); }, kWriteStallLimit,
      [handle, purge] { (void)purge(handle, PURGE_TXABORT | PURGE_TXCLEAR); });
  if (!error) return Fail(WriteStallError());
  if (*error == 0) return {};
  const DWORD code = static_cast<DWORD>(*error);
  // A device that has gone fails the presence check too, which closes the port.
  if (auto present = ReapplyState(); !present) return Fail(present.error());
  return Fail(SystemErrorText(code));
}

Result<void> Win32SerialPort::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return {};
  const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
  if (!SerialCalls().closeHandle(handle)) return Fail(SystemErrorText(GetLastError()));
  return {};
}

// Speed, data bits, parity and stop bits first, then the fixed control
// settings on the state read back, as two separate applications.
bool ApplyLineSettings(HANDLE handle, const LineSettings& settings) {
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  if (!SerialCalls().getCommState(handle, &dcb)) return false;
  dcb.BaudRate = settings.baudRate;
  dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
  dcb.Parity = settings.parity ? EVENPARITY : NOPARITY;
  dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
  if (!SerialCalls().setCommState(handle, &dcb)) return false;

  dcb = DCB{};
  dcb.DCBlength = sizeof(dcb);
  if (!SerialCalls().getCommState(handle, &dcb)) return false;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
  if (!SerialCalls().setCommState(handle, &dcb)) return false;

  // A read returns what has arrived, waits for a first byte, or gives up empty
  // after 1000 ms; writes have no time-out.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kReadCycleMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  return SerialCalls().setCommTimeouts(handle, &timeouts) != FALSE;
}

}  // namespace

SerialWin32Calls& SerialCalls() {
  // Not constant-initialised: the functions' addresses come from the import table at run time.
  static SerialWin32Calls calls{CreateFileW, GetCommState, SetCommState, SetCommTimeouts,
                                ClearCommError, ReadFile, WriteFile, WaitForSingleObject,
                                GetOverlappedResult, CancelIo, CloseHandle, FlushFileBuffers, PurgeComm};
  return calls;
}

Result<std::unique_ptr<SerialPort>> OpenSerialPort(const std::string& name, const LineSettings& settings) {
  const std::wstring path = L"\\\\.\\" + Utf8ToWide(name);
  const HANDLE handle = SerialCalls().createFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED) return Fail("Serial port busy");
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Fail("Serial port not found");
    return Fail(SystemErrorText(code));
  }
  if (!ApplyLineSettings(handle, settings)) {
    SerialCalls().closeHandle(handle);
    return Fail("Invalid serial port");
  }
  auto port = std::make_unique<Win32SerialPort>(handle);
  if (!port->HasEvent()) return Fail(SystemErrorText(GetLastError()));  // closes the device
  return std::unique_ptr<SerialPort>(std::move(port));
}

}  // namespace programmer
