#include "platform/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace programmer {
namespace {

unexpected<Error> FileError(const char* step, const std::string& path, int error) {
  return Fail(std::string(step) + " " + path + ": " + std::strerror(error));
}

}  // namespace

Result<FileReader> FileReader::Open(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileError("open", path, errno != 0 ? errno : ENOENT);
  return FileReader(path, fd);
}

Result<std::size_t> FileReader::Read(std::span<std::uint8_t> into) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), into.data(), into.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return FileError("read", path_, errno != 0 ? errno : EIO);
  }
}

FileReader::~FileReader() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

}  // namespace programmer
