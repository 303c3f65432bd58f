#include "platform/web_relay.hpp"

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/format.hpp"

namespace programmer {
namespace {

// A USB id as four upper-case hexadecimal digits, as Windows spells it.
std::string IdText(const nlohmann::json& port, const char* key) {
  const auto id = port.find(key);
  if (id == port.end() || !id->is_number_unsigned()) return {};
  return Format("%04X", id->get<unsigned>());
}

}  // namespace

WebFailure ParseWebFailure(const std::string& text) {
  const std::size_t newline = text.find('\n');
  if (newline == std::string::npos) return WebFailure{"Error", text};
  return WebFailure{text.substr(0, newline), text.substr(newline + 1)};
}

Result<nlohmann::json> TakeRelayJson(char* text, const char* failure) {
  const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
  if (!owned) return Fail(ParseWebFailure(failure).message);
  return nlohmann::json::parse(owned.get(), nullptr, false);
}

PortInfo RelayPortInfo(const nlohmann::json& port) {
  PortInfo info;
  if (!port.is_object()) return info;
  const auto name = port.find("name");
  if (name != port.end() && name->is_string()) info.name = name->get<std::string>();
  info.vendorId = IdText(port, "usbVendorId");
  info.productId = IdText(port, "usbProductId");
  info.isUsb = !info.vendorId.empty() && !info.productId.empty();
  info.description = "Web Serial port";
  return info;
}

}  // namespace programmer
