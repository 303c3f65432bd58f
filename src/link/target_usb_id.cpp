#include "link/target_usb_id.hpp"

#include "core/format.hpp"
#include "core/text.hpp"

namespace programmer {

std::string UsbIdText(std::uint32_t id) { return Format("%04X", static_cast<unsigned>(id)); }

bool ShowsTargetUsbIdentity(const PortInfo& port) {
  if (!port.isUsb) return false;
  return ParseHex32(port.vendorId).value_or(0) == kTargetVendorId ||
         ParseHex32(port.productId).value_or(0) == kTargetProductId;
}

}  // namespace programmer
