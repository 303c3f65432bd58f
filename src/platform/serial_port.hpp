#pragma once
// An open serial device. One implementation per platform; tests use an
// in-memory port (tests/support) and a pseudo-terminal.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace programmer {

using Deadline = std::chrono::steady_clock::time_point;

// The line settings asked for when a port is opened. Everything else (no flow
// control, DTR and RTS asserted, exclusive use) is fixed by the backends.
struct LineSettings {
  unsigned baudRate = 115200;
  unsigned dataBits = 8;
  bool parity = false;
  unsigned stopBits = 1;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Hands every byte to the system, waiting while it takes no more, and fails
  // with an error of kind Timeout when the device stalls for 5 s. Returns
  // when the system has the bytes, not when they are on the wire: on POSIX
  // once the kernel has taken them, on Windows once the overlapped write
  // reports them written, in the browser once Web Serial's stream has them
  // queued (at most 64 KiB that the port has not taken; a queued write that
  // the browser refuses later fails the next Write, or Drain). Never adds or
  // drops a byte.
  virtual Result<void> Write(std::string_view bytes) = 0;

  // Returns as soon as at least one byte is available (at most into.size()
  // bytes). While nothing arrives it waits in 1000 ms cycles and checks after
  // each empty cycle that the device is still there (closing the port and
  // failing with the system's text, of kind Lost, when it is not); the
  // browser reports a loss itself, which ends the wait at once with the
  // browser's text, and a line error there (break, framing, parity, overrun)
  // only costs the bytes it spoiled. Fails with an error of kind Timeout when
  // the deadline passes first. Given room for at least one byte, it never
  // succeeds with 0 bytes; callers never pass an empty span.
  virtual Result<std::size_t> Read(std::span<char> into, Deadline deadline) = 0;

  // Waits until every byte handed to Write has left for the device (POSIX
  // tcdrain, Windows FlushFileBuffers, the browser's queued writes), at most
  // kWriteStallLimit (serial_timeouts.hpp), and then fails with an error of
  // kind Timeout. A device that went away fails it with kind Lost; a write
  // that failed after Write returned (the browser queues writes) fails it
  // with that write's error.
  virtual Result<void> Drain() = 0;

  // Releases the device. Closing a closed port does nothing and succeeds.
  virtual Result<void> Close() = 0;
};

// Opens a port by name with the line settings. Error texts: "Serial port
// busy", "Serial port not found", "Invalid serial port", in the browser also
// "Serial port already open in this page", or the system's.
using SerialOpener =
    std::function<Result<std::unique_ptr<SerialPort>>(const std::string& name, const LineSettings& settings)>;

// The platform's real serial ports.
Result<std::unique_ptr<SerialPort>> OpenSerialPort(const std::string& name, const LineSettings& settings);

}  // namespace programmer
