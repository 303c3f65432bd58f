#pragma once
// Reading a file as a stream, with errors in the form "<step> <path>: <system
// message>". One file per platform: the path is UTF-8 text, which each
// platform hands to its own file interface (bytes on POSIX, UTF-16 on Windows).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace programmer {

// How long opening a FIFO waits for a process to open it for writing (POSIX;
// a Windows pipe is opened at once or refused).
inline constexpr std::chrono::seconds kPipeWriterWait{5};

class FileReader {
 public:
  // Opens the file for reading. The error names the step "open", then, after
  // a blank, the path as given, a colon, a blank and the system's message.
  // A FIFO that no process opens for writing within kPipeWriterWait fails
  // with "No process opened the pipe for writing within 5 s" as the message.
  static Result<FileReader> Open(const std::string& path);

  // Up to into.size() bytes from where the last read ended; 0 only at the end
  // of the file (of a pipe: once its writers have closed it). A pipe or a
  // device may give fewer bytes than asked for before its end. Errors as for
  // Open, with the step "read".
  Result<std::size_t> Read(std::span<std::uint8_t> into);

  FileReader(FileReader&& other) noexcept
      : path_(std::move(other.path_)), handle_(other.handle_), pending_(other.pending_) {
    other.handle_ = kClosed;
  }
  FileReader& operator=(FileReader&&) = delete;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

 private:
  // A file descriptor on POSIX, a HANDLE on Windows; -1 is neither's open file.
  static constexpr std::intptr_t kClosed = -1;

  FileReader(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}

  std::string path_;
  std::intptr_t handle_;
  // The first byte of a FIFO, taken while finding out whether a writer had
  // come; the first read returns it.
  std::optional<std::uint8_t> pending_;
};

// The whole file through FileReader, for what needs all of its bytes at once
// (a digest); errors as FileReader's.
Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

}  // namespace programmer
