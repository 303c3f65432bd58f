// Linked into every program of the web platform (--pre-js): how a failed
// relay call reaches the core. The exception's name and message, joined by a
// line end, go into the caller's buffer, where ParseWebFailure (web_relay.hpp)
// reads them.
Module["relayFailure"] = function (error, buffer, room) {
  const name = String((error && error.name) || "Error");
  const message = String((error && error.message) || error);
  stringToUTF8(name + "\n" + message, buffer, room);
};
