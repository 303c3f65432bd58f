// Standard output and error on Windows: bytes go out through WriteFile, so the
// C runtime's text mode never turns "\n" into "\r\n".

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "core/std_streams.hpp"

namespace programmer {
namespace {

void WriteAll(DWORD which, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;  // no stream attached
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
      return;  // nowhere left to report a broken standard stream
    }
    bytes.remove_prefix(written);
  }
}

// Anything that still writes through the C runtime (a library, a test
// framework) gets binary streams too, so its bytes also stay as written.
const bool kBinaryStreams = [] {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return true;
}();

}  // namespace

void WriteStdout(std::string_view bytes) { WriteAll(STD_OUTPUT_HANDLE, bytes); }
void WriteStderr(std::string_view bytes) { WriteAll(STD_ERROR_HANDLE, bytes); }

void PrepareStderrConsole() {
  (void)kBinaryStreams;
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return;  // not a console: a file or a pipe takes the bytes as they are
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) {
    SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

}  // namespace programmer
