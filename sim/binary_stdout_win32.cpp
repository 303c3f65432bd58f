/*
 * Flushes std::cout, then switches the C runtime's stdout to binary mode.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "sim/binary_stdout.hpp"

namespace sim {

void SetStdoutBinary() {
  std::cout.flush();
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace sim
