#include "platform/read_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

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
  errno = 0;
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return FileError("open", path, errno != 0 ? errno : ENOENT);

  // A buffer sized from a regular file's length takes the whole file in one
  // read and one allocation; the extra byte lets that read see the end of
  // the file. Anything else, or a file that has grown meanwhile, grows below.
  std::vector<std::uint8_t> bytes;
  std::error_code notRegular;
  const std::uintmax_t length = std::filesystem::file_size(path, notRegular);
  if (!notRegular && length < bytes.max_size()) bytes.resize(static_cast<std::size_t>(length) + 1);
  std::size_t size = 0;
  for (;;) {
    // Grow geometrically so that reading stays linear in the file's size.
    if (size == bytes.size()) bytes.resize(bytes.empty() ? 64 * 1024 : bytes.size() * 2);
    const std::size_t got = std::fread(bytes.data() + size, 1, bytes.size() - size, file.get());
    size += got;
    if (got == 0) {
      if (std::ferror(file.get())) return FileError("read", path, errno != 0 ? errno : EIO);
      break;
    }
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace programmer
