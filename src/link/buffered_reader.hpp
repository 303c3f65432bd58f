#pragma once
// A 4096-byte read buffer over a serial port: returns the bytes up to and
// including a delimiter and keeps whatever followed it for the next call.

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/serial_port.hpp"

namespace programmer {

class BufferedReader {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  explicit BufferedReader(std::shared_ptr<SerialPort> port) : port_(std::move(port)) {}

  // The bytes up to and including the first `delim`: buffered bytes first,
  // then as many port reads as needed, each asking for at most the buffer's
  // free space. A reply longer than the buffer is collected across fills.
  // When a port read fails, the bytes gathered so far are dropped and only
  // the error is returned.
  Result<std::string> ReadTo(char delim, Deadline deadline);

  // Bytes received and not yet returned.
  std::size_t Buffered() const { return end_ - begin_; }

 private:
  std::shared_ptr<SerialPort> port_;
  std::array<char, kBufferSize> buffer_{};
  std::size_t begin_ = 0;  // first unread byte
  std::size_t end_ = 0;    // one past the last received byte
};

}  // namespace programmer
