#pragma once
// The search for the target among the computer's serial ports.

#include "core/result.hpp"
#include "link/programmer_connection.hpp"
#include "platform/port_list.hpp"

namespace programmer {

// Tries each USB port with the target's vendor or product id, in the list's
// order, and leaves conn connected to the first whose device answers the mode
// query as either firmware. The lister is required (the front end gives the
// platform's, a test its own): without one the search fails at once.
Result<void> AutoConnect(ProgrammerConnection& conn, const PortLister& listPorts);

}  // namespace programmer
