#pragma once
// Serial ports as Linux describes them under /sys/class/tty. The roots are
// parameters so that the listing can be tried on a fake tree.

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/port_list.hpp"

namespace programmer {

// Every tty with a device behind it (no virtual consoles, no pseudo-terminals,
// no 8250 placeholders without hardware), named devRoot/<tty>, with the USB
// identity of the USB device above it, in natural order of the names.
Result<std::vector<PortInfo>> ListSerialPortsFromSysfs(const std::filesystem::path& sysfsRoot,
                                                       const std::filesystem::path& devRoot = "/dev");

// Orders names with their digit runs compared as numbers: ttyACM2 before ttyACM10.
bool NaturalLess(std::string_view a, std::string_view b);

}  // namespace programmer
