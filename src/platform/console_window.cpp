/*
 * Decides from the given facts alone, so it asks the system nothing.
 */
#include "platform/console_window.hpp"

namespace programmer {

bool WindowClosesWithProcess(const ConsoleFacts& facts) {
  return facts.processesOnConsole == 1 && facts.inputIsConsole && facts.outputIsConsole;
}

}  // namespace programmer
