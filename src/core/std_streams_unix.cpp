/*
 * Writes bytes to the standard descriptors with write(), looping until all are out or an error
 * stops it.
 */
#include <unistd.h>

#include <cerrno>

#include "core/std_streams.hpp"

namespace programmer {
namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal came before any byte was written, so the same bytes go again.
      if (errno == EINTR) continue;
      return;  // nowhere left to report a broken standard stream
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void WriteStdout(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }
void WriteStderr(std::string_view bytes) { WriteAll(STDERR_FILENO, bytes); }
void PrepareStderrConsole() {}

}  // namespace programmer
