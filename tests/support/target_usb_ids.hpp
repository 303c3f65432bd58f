#pragma once
// The target's USB ids in the spellings tests need besides the Windows one
// (UsbIdText): Linux writes them into sysfs, and so into its port list and
// into udev's matches, as four lower-case hexadecimal digits.

#include <cstdint>
#include <string>

#include "core/format.hpp"
#include "link/target_usb_id.hpp"

namespace programmer::testing {

inline std::string SysfsIdText(std::uint32_t id) { return Format("%04x", static_cast<unsigned>(id)); }

}  // namespace programmer::testing
