#pragma once
// A connection that opens the machine's real serial ports, for tests that
// drive pseudo-terminals: a connection has no opener unless given one.

#include "link/programmer_connection.hpp"
#include "platform/serial_port.hpp"

namespace programmer::testing {

inline ProgrammerConnection RealPortConnection() {
  ProgrammerConnection conn;
  conn.opener = OpenSerialPort;
  return conn;
}

}  // namespace programmer::testing
