// The package file in a browser: the file that the user chose on the page,
// read piece by piece through the page's file source (Module.fileSource), so
// that the reader holds one buffer of it at a time, as it does of a file.

#include <emscripten.h>

#include <algorithm>

#include "platform/read_file.hpp"
#include "platform/web_relay.hpp"

namespace programmer {
namespace {

// Opens the file by name: its handle, or -1 with the failure text.
EM_ASYNC_JS(int, WebFileOpen, (const char* path, char* failure, int room), {
  try {
    return await Module.fileSource.open(UTF8ToString(path));
  } catch (e) {
    Module.relayFailure(e, failure, room);
    return -1;
  }
});

// Reads the next bytes: their count (0 at the end), or -1 with the failure text.
EM_ASYNC_JS(int, WebFileRead, (int handle, std::uint8_t* into, int size, char* failure, int room), {
  try {
    const bytes = await Module.fileSource.read(handle, size);
    HEAPU8.set(bytes.subarray(0, size), into);
    return Math.min(bytes.length, size);
  } catch (e) {
    Module.relayFailure(e, failure, room);
    return -1;
  }
});

EM_JS(void, WebFileClose, (int handle), { Module.fileSource.close(handle); });

unexpected<Error> FileError(const char* step, const std::string& path, const char* failure) {
  return Fail(std::string(step) + " " + path + ": " + ParseWebFailure(failure).message);
}

}  // namespace

Result<FileReader> FileReader::Open(const std::string& path) {
  char failure[kWebFailureRoom] = {};
  const int handle = WebFileOpen(path.c_str(), failure, sizeof failure);
  if (handle < 0) return FileError("open", path, failure);
  return FileReader(path, handle);
}

Result<std::size_t> FileReader::Read(std::span<std::uint8_t> into) {
  char failure[kWebFailureRoom] = {};
  const int size = static_cast<int>(std::min<std::size_t>(into.size(), 1 << 24));
  const int got = WebFileRead(static_cast<int>(handle_), into.data(), size, failure, sizeof failure);
  if (got < 0) return FileError("read", path_, failure);
  return static_cast<std::size_t>(got);
}

FileReader::~FileReader() {
  if (handle_ != kClosed) WebFileClose(static_cast<int>(handle_));
}

}  // namespace programmer
