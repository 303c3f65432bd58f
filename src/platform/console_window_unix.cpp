// A terminal outlives the programs it runs: nothing to wait for.

#include "platform/console_window.hpp"

namespace programmer {

ConsoleFacts ReadConsoleFacts() { return {}; }

void WaitForEnter() {}

}  // namespace programmer
