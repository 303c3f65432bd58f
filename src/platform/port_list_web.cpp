// The ports in a browser: those that the page was granted, as the serial
// relay lists them with their USB ids (Web Serial's getInfo).

#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "platform/port_list.hpp"
#include "platform/web_relay.hpp"

namespace programmer {
namespace {

// The list as JSON text in memory that the caller frees, or nullptr with the failure text.
EM_ASYNC_JS(char*, WebListPorts, (char* failure, int room), {
  try {
    const ports = await Module.serialRelay.list();
    const text = JSON.stringify(ports.map(p => ({
      name : String(p.name),
      usbVendorId : p.usbVendorId === undefined ? null : p.usbVendorId,
      usbProductId : p.usbProductId === undefined ? null : p.usbProductId
    })));
    const size = lengthBytesUTF8(text) + 1;
    const copy = _malloc(size);
    stringToUTF8(text, copy, size);
    return copy;
  } catch (e) {
    Module.relayFailure(e, failure, room);
    return 0;
  }
});

// A USB id as four upper-case hexadecimal digits, as Windows spells it.
std::string IdText(const nlohmann::json& id) {
  return id.is_number_unsigned() ? Format("%04X", id.get<unsigned>()) : std::string();
}

}  // namespace

Result<std::vector<PortInfo>> ListSerialPorts() {
  char failure[kWebFailureRoom] = {};
  const std::unique_ptr<char, decltype(&std::free)> text(WebListPorts(failure, sizeof failure), &std::free);
  if (!text) return Fail("Error while enumerating serial ports: " + ParseWebFailure(failure).message);

  const nlohmann::json ports = nlohmann::json::parse(text.get(), nullptr, false);
  if (!ports.is_array()) return Fail("Error while enumerating serial ports: the page's list is not a list");
  std::vector<PortInfo> list;
  for (const nlohmann::json& port : ports) {
    PortInfo info;
    info.name = port.value("name", "");
    info.vendorId = IdText(port["usbVendorId"]);
    info.productId = IdText(port["usbProductId"]);
    info.isUsb = !info.vendorId.empty() && !info.productId.empty();
    info.description = "Web Serial port";
    list.push_back(std::move(info));
  }
  return list;
}

}  // namespace programmer
