#pragma once
// The target's USB identity, as the port search tests it: a USB port whose
// vendor id or whose product id is the target's is tried (auto_connect.cpp
// says why either suffices). The udev rule in packaging/udev/ names the same
// ids, and a test holds the two together.

#include <cstdint>
#include <string>

#include "platform/port_list.hpp"

namespace programmer {

inline constexpr std::uint32_t kTargetVendorId = 0x04D8;
inline constexpr std::uint32_t kTargetProductId = 0xECFF;

// A USB id as a Windows instance id spells it, and as the port list carries
// it there: four upper-case hexadecimal digits ("04D8").
std::string UsbIdText(std::uint32_t id);

// A USB port whose vendor id or product id is the target's. An id text that
// is not hexadecimal counts as 0.
bool ShowsTargetUsbIdentity(const PortInfo& port);

}  // namespace programmer
