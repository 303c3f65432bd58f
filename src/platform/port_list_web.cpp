// The ports in a browser: those that the page was granted, as the serial
// relay lists them with their USB ids (Web Serial's getInfo).

#include <emscripten.h>

#include <nlohmann/json.hpp>

#include "platform/port_list.hpp"
#include "platform/web_relay.hpp"

namespace programmer {
namespace {

// The list as JSON text, or nullptr with the failure text.
EM_ASYNC_JS(char*, WebListPorts, (char* failure, int room), {
  return Module.relayCall(failure, room, 0, async () => Module.relayText(await Module.serialRelay.list()));
});

}  // namespace

Result<std::vector<PortInfo>> ListSerialPorts() {
  char failure[kWebFailureRoom] = {};
  const auto ports = TakeRelayJson(WebListPorts(failure, sizeof failure), failure);
  if (!ports) return Fail("Error while enumerating serial ports: " + ports.error().message);
  if (!ports->is_array()) return Fail("Error while enumerating serial ports: the page's list is not a list");
  std::vector<PortInfo> list;
  for (const nlohmann::json& port : *ports) list.push_back(RelayPortInfo(port));
  return list;
}

}  // namespace programmer
