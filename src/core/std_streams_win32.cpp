// Standard output and error on Windows. Files and pipes get the bytes as
// written through WriteFile, so the C runtime's text mode never turns "\n"
// into "\r\n" and UTF-8 stays UTF-8. A console gets the text through
// WriteConsoleW, which shows every character whatever the console's code page.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "core/console_text.hpp"
#include "core/std_streams.hpp"

namespace programmer {
namespace {

void WriteBytes(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
      return;  // nowhere left to report a broken standard stream
    }
    bytes.remove_prefix(written);
  }
}

void WriteText(HANDLE handle, std::u16string_view text) {
  // Older consoles refuse large writes; pieces of 8 K characters never split
  // a surrogate pair.
  constexpr std::size_t kPiece = 8192;
  while (!text.empty()) {
    std::size_t piece = text.size() > kPiece ? kPiece : text.size();
    if (piece < text.size() && text[piece - 1] >= 0xD800 && text[piece - 1] <= 0xDBFF) --piece;
    DWORD written = 0;
    if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(piece), &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

// One standard stream: whether its handle is a console is asked once per
// handle, not on every write.
struct StdStream {
  explicit StdStream(DWORD stdHandle) : which(stdHandle) {}
  DWORD which;
  HANDLE handle = nullptr;
  bool console = false;
  ConsoleText text;
};

void WriteStream(StdStream& stream, std::string_view bytes) {
  const HANDLE handle = GetStdHandle(stream.which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;  // no stream attached
  if (handle != stream.handle) {
    DWORD mode = 0;
    stream.handle = handle;
    stream.console = GetConsoleMode(handle, &mode) != FALSE;
  }
  if (stream.console) {
    WriteText(handle, stream.text.Take(bytes));
  } else {
    WriteBytes(handle, bytes);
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

void WriteStdout(std::string_view bytes) {
  static StdStream stream{STD_OUTPUT_HANDLE};
  WriteStream(stream, bytes);
}

void WriteStderr(std::string_view bytes) {
  static StdStream stream{STD_ERROR_HANDLE};
  WriteStream(stream, bytes);
}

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
