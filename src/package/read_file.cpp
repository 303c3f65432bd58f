/*
 * Reads a file of unknown length into memory through a growing buffer, turning a failed open or
 * read into an error with the system's message.
 */
#include "package/read_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace programmer {
namespace {

std::unexpected<Error> FileError(const char* step, const std::string& path, int error) {
  return Fail(std::string(step) + " " + path + ": " + std::strerror(error));
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  // Cleared so that a failed fopen which sets no errno falls back to ENOENT instead of reporting a
  // stale code.
  errno = 0;
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return FileError("open", path, errno != 0 ? errno : ENOENT);

  std::vector<std::uint8_t> bytes;
  std::size_t size = 0;
  for (;;) {
    // Grow geometrically so that reading stays linear in the file's size.
    if (size == bytes.size()) bytes.resize(bytes.empty() ? 64 * 1024 : bytes.size() * 2);
    const std::size_t got = std::fread(bytes.data() + size, 1, bytes.size() - size, file.get());
    size += got;
    // The buffer always has room here, so zero bytes means end of file or an error, and ferror
    // tells which.
    if (got == 0) {
      if (std::ferror(file.get())) return FileError("read", path, errno != 0 ? errno : EIO);
      break;
    }
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace programmer
