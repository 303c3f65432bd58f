#include "platform/port_list.hpp"
namespace programmer {
// PLACEHOLDER: replaced by the sysfs port list.
Result<std::vector<PortInfo>> ListSerialPorts() { return std::vector<PortInfo>{}; }
}  // namespace programmer
