#include "platform/serial_port.hpp"
namespace programmer {
// PLACEHOLDER: replaced by the POSIX serial backend.
Result<std::unique_ptr<SerialPort>> OpenSerialPort(const std::string&, const LineSettings&) {
  return Fail("Serial port not found");
}
}  // namespace programmer
