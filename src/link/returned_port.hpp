#pragma once
// Which of the ports that appeared after the target went away is the target
// back (the web platform's rule, platform/returned_port_rule.hpp): only a
// port that shows the target's USB identity, and only when exactly one does.

#include <span>

#include "platform/port_list.hpp"
#include "platform/returned_port_rule.hpp"

namespace programmer {

// Exactly one candidate shows the identity: open it. None yet: wait while the
// wait runs, then ask the user. More than one: ask the user, who picks one
// port. A picked port that does not show it is not the target: not found.
ReturnStep ChooseReturnedPort(std::span<const PortInfo> candidates, ReturnSearch search);

}  // namespace programmer
