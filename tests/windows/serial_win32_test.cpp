#include <gtest/gtest.h>

#include <string>

#include "platform/serial_port.hpp"

namespace programmer {
namespace {

// Opening without a device behind the name; the COM-port lane covers a
// simulated target on a real COM port.
TEST(SerialWin32, OpenFailures) {
  struct Case {
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"COM199", "Serial port not found"},
      {"NoSuchDevice", "Serial port not found"},
      // A device that exists but is no serial port: its state cannot be read.
      {"NUL", "Invalid serial port"},
  };
  for (const Case& c : cases) {
    const auto port = OpenSerialPort(c.name, LineSettings{});
    ASSERT_FALSE(port.has_value()) << c.name;
    EXPECT_EQ(port.error().message, c.error) << c.name;
  }
}

}  // namespace
}  // namespace programmer
