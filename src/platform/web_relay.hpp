#pragma once
// The web platform's calls into the page's JavaScript. The page gives the
// module three relays (web/site/relays.js): Module.serialRelay for the ports
// that Web Serial granted, Module.fileSource for the package that the user
// chose, and Module.pageSink for console and log text and the progress. The
// relays only pass bytes and texts on; every decision stays in C++.
//
// Each glue function (EM_JS) makes its relay call through Module.relayCall
// (web_relay.js, which every program of the web platform links): a failed
// call comes back as the glue function's failure value, with the
// exception's name and message, joined by a line end, in the caller's buffer.
// Answers with structure come back as JSON text (Module.relayText).

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "core/result.hpp"
#include "platform/port_list.hpp"

namespace programmer {

// The name and the message of a JavaScript exception, as the relay returned them.
struct WebFailure {
  std::string name;     // "NotFoundError", "NetworkError", ...
  std::string message;  // the browser's own text
};

// Splits the "name\nmessage" text that the relay calls write on failure.
WebFailure ParseWebFailure(const std::string& text);

// Room for a failure's text; longer texts are cut.
inline constexpr int kWebFailureRoom = 512;

// The JSON text that a glue function returned (Module.relayText), parsed and
// freed; a null pointer is the call's failure, whose text is in failure. Text
// that is no JSON gives a discarded value.
Result<nlohmann::json> TakeRelayJson(char* text, const char* failure);

// A port as the serial relay describes it: {name, usbVendorId, usbProductId},
// an id missing or null where the browser knows none (a Bluetooth port).
PortInfo RelayPortInfo(const nlohmann::json& port);

}  // namespace programmer
