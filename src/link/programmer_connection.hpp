#pragma once
// The link to one target: a port name, a shared open port and a shared
// buffered reader. Copies share the port and the reader, so bytes and closes
// made through one copy are seen by all; only Connect, Disconnect and
// AutoConnect (auto_connect.hpp) change the value they are called on. The
// link adds nothing to what it sends and removes nothing from what it reads.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/serial_port.hpp"

namespace programmer {

class BufferedReader;

// How long ReadSerialTo waits for its delimiter before it fails.
inline constexpr std::chrono::seconds kReplyTimeout{5};

struct ProgrammerConnection {
  std::string Portname;
  std::shared_ptr<SerialPort> port;
  std::shared_ptr<BufferedReader> reader;
  // How Connect opens a port; shared by copies. Required: the front end
  // gives the platform's (cli/real_platform_*.cpp), a test its own; without
  // one Connect fails rather than reach the machine's real ports.
  SerialOpener opener;

  Result<void> Connect(const std::string& portname);
  // Closes the port (every copy sees it closed) and returns the close's
  // result; the fields keep referring to the closed port. Without a port it
  // does nothing.
  Result<void> Disconnect();
  Result<void> WriteSerial(std::string_view tx) const;
  Result<std::string> ReadSerialTo(char delim) const;
  // Waits, bounded, until every byte written has left for the device; logs a
  // failure like WriteSerial.
  Result<void> Drain() const;
};

}  // namespace programmer
