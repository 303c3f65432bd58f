#pragma once
// The link to one target: a port name, a shared open port and a shared
// buffered reader. Copies share the port and the reader, so bytes and closes
// made through one copy are seen by all; only Connect, Disconnect and
// AutoConnect change the value they are called on.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/port_list.hpp"
#include "platform/serial_port.hpp"

namespace programmer {

class BufferedReader;

// How long ReadSerialTo waits for its delimiter before it fails.
inline constexpr std::chrono::seconds kReplyTimeout{5};

enum class TargetMode { Frontend, Bootloader, Offline };

// "Frontend", "Bootloader" or "Offline".
std::string_view TargetModeName(TargetMode mode);

struct ProgrammerConnection {
  std::string Portname;
  std::shared_ptr<SerialPort> port;
  std::shared_ptr<BufferedReader> reader;
  // How Connect opens a port; shared by copies. Empty means the platform's
  // real serial ports.
  SerialOpener opener;

  Result<void> Connect(const std::string& portname);
  Result<void> Disconnect();
  Result<void> WriteSerial(std::string_view tx) const;
  Result<std::string> ReadSerialTo(char delim) const;

  // The mode query "#".
  Result<TargetMode> GetTargetMode() const;
  // Finds the target among the listed ports and stays connected to it.
  Result<void> AutoConnect(const PortLister& listPorts);
};

}  // namespace programmer
