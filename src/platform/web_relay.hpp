#pragma once
// The web platform's calls into the page's JavaScript. The page gives the
// module three relays (web/site/relays.js): Module.serialRelay for the ports
// that Web Serial granted, Module.fileSource for the package that the user
// chose, and Module.pageSink for console and log text and the progress. The
// relays only pass bytes and texts on; every decision stays in C++.
//
// A failed JavaScript call comes back as the exception's name and message,
// joined by a line end, in the caller's buffer (Module.relayFailure, from
// web_relay.js, which every program of the web platform links).

#include <string>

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

}  // namespace programmer
