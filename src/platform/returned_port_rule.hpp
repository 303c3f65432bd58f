#pragma once
// A device that restarts (the amplifier, into its bootloader) may come back as
// a new port rather than under its old name: in a browser, Web Serial shows
// it as a new port object, and other devices may appear at the same time. The
// web platform reports the ports that appeared since the device went away
// (the candidates) to a rule from the layer that knows the device, which says
// which one is it; the platform only waits, asks the page and opens.

#include <cstddef>
#include <functional>
#include <span>

#include "platform/port_list.hpp"

namespace programmer {

// How far the search for the returned device has come.
enum class ReturnSearch {
  Waiting,   // the bounded wait for the device to appear still runs
  WaitOver,  // that wait ran out
  Picked,    // the user picked a port on the page: the only candidate
};

// What the search does next.
struct ReturnStep {
  enum class Kind {
    Open,      // open the candidate at index under the old name
    Wait,      // wait for another port to appear
    Ask,       // ask the user to pick the port
    NotFound,  // give up: the device did not come back
  };
  Kind kind;
  std::size_t index = 0;
};

using ReturnedPortRule = std::function<ReturnStep(std::span<const PortInfo> candidates, ReturnSearch search)>;

}  // namespace programmer
