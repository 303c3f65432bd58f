#pragma once
// What one programming run works on: the link, the package path and the
// caller's services. Its own header, so that the steps of a run (bootloader
// entry) can take it without reaching up to the run itself.

#include <string>

#include "link/programmer_connection.hpp"
#include "programmer/run_services.hpp"

namespace programmer {

struct McuProgrammer {
  ProgrammerConnection Connection;
  std::string Filename;
  ProgramServices services;
};

}  // namespace programmer
