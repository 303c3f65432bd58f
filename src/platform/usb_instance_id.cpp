#include "platform/usb_instance_id.hpp"

#include <optional>

namespace programmer {
namespace {

struct IdPair {
  std::string_view vendor;
  std::string_view product;
  std::size_t end;  // index just after the product id
};

// The first "VID_" + four characters + separator + "PID_" + four characters.
std::optional<IdPair> FindIdPair(std::string_view id, char separator) {
  constexpr std::size_t kIdLength = 4;
  for (std::size_t at = id.find("VID_"); at != std::string_view::npos; at = id.find("VID_", at + 1)) {
    const std::size_t vendorAt = at + 4;
    const std::size_t markAt = vendorAt + kIdLength;
    const std::size_t productAt = markAt + 5;
    if (productAt + kIdLength > id.size()) break;
    if (id[markAt] != separator || id.substr(markAt + 1, 4) != "PID_") continue;
    return IdPair{id.substr(vendorAt, kIdLength), id.substr(productAt, kIdLength), productAt + kIdLength};
  }
  return std::nullopt;
}

// The last path segment ("0001" in USB\VID_04D8&PID_ECFF\0001). Windows makes
// up an instance segment with '&' in it ("5&3753427A&0&2") for a device that
// reports no serial number, so such a segment is no serial.
std::string SerialFromLastSegment(std::string_view id) {
  const std::size_t slash = id.rfind('\\');
  if (slash == std::string_view::npos) return {};
  const std::string_view segment = id.substr(slash + 1);
  if (segment.find('&') != std::string_view::npos) return {};
  return std::string(segment);
}

// FTDIBUS\VID_0403+PID_6001+A50285BIA\0000: the driver appends the port's
// letter (A, B, ...) to the chip's serial number.
std::string FtdiSerial(std::string_view id, std::size_t afterProduct) {
  if (afterProduct >= id.size() || id[afterProduct] != '+') return {};
  std::string_view rest = id.substr(afterProduct + 1);
  rest = rest.substr(0, rest.find('\\'));
  if (rest.size() > 1 && rest.back() >= 'A' && rest.back() <= 'Z') rest.remove_suffix(1);
  return std::string(rest);
}

}  // namespace

UsbInstanceId ParseUsbInstanceId(std::string_view instanceId) {
  UsbInstanceId result;
  if (instanceId.starts_with("USB")) {
    const auto pair = FindIdPair(instanceId, '&');
    if (!pair) return result;
    result.isUsb = true;
    result.vendorId = pair->vendor;
    result.productId = pair->product;
    // The hardware segment goes on after the ids up to the next backslash.
    const std::string_view rest = instanceId.substr(pair->end);
    result.isInterface = rest.substr(0, rest.find('\\')).find("&MI_") != std::string_view::npos;
    if (!result.isInterface) result.serialNumber = SerialFromLastSegment(instanceId);
  } else if (instanceId.starts_with("FTDIBUS")) {
    const auto pair = FindIdPair(instanceId, '+');
    if (!pair) return result;
    result.isUsb = true;
    result.vendorId = pair->vendor;
    result.productId = pair->product;
    result.serialNumber = FtdiSerial(instanceId, pair->end);
  }
  return result;
}

}  // namespace programmer
