// Linked into every program of the web platform (--pre-js): how a failed
// relay call reaches the core. The exception's name and message, joined by a
// line end, go into the caller's buffer, where ParseWebFailure (web_relay.hpp)
// reads them.
Module["relayFailure"] = function (error, buffer, room) {
  const name = String((error && error.name) || "Error");
  const message = String((error && error.message) || error);
  stringToUTF8(name + "\n" + message, buffer, room);
};

// Runs call() for a glue function and returns what it returns (or, for a
// promise, what it resolves to). A failure, thrown or rejected, goes into the
// caller's buffer and the glue function returns failed instead.
Module["relayCall"] = function (buffer, room, failed, call) {
  const fail = (error) => {
    Module.relayFailure(error, buffer, room);
    return failed;
  };
  try {
    const result = call();
    return result && typeof result.then === "function" ? result.then(undefined, fail) : result;
  } catch (error) {
    return fail(error);
  }
};

// A relay's answer as JSON text in the module's memory, for a glue function
// to return; the C++ caller frees it (TakeRelayJson, web_relay.hpp).
Module["relayText"] = function (value) {
  const text = JSON.stringify(value === undefined ? null : value);
  const size = lengthBytesUTF8(text) + 1;
  const copy = _malloc(size);
  stringToUTF8(text, copy, size);
  return copy;
};
