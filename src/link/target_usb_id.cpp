#include "link/target_usb_id.hpp"

#include "core/format.hpp"

namespace programmer {

std::string UsbIdText(std::uint32_t id) { return Format("%04X", static_cast<unsigned>(id)); }

}  // namespace programmer
