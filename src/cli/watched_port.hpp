#pragma once
// An opener whose ports tell the front end what went wrong underneath a run:
// ports that did not open (and why), and whether a device went away. The
// bytes, the waits and every result pass through unchanged.

#include <memory>
#include <string>
#include <vector>

#include "platform/serial_port.hpp"

namespace programmer {

struct PortWatch {
  std::vector<std::string> openFailures;
  bool lost = false;
};

SerialOpener WatchedOpener(SerialOpener opener, std::shared_ptr<PortWatch> watch);

}  // namespace programmer
