#include "sim/binary_stdout.hpp"

namespace sim {

// POSIX streams carry bytes unchanged.
void SetStdoutBinary() {}

}  // namespace sim
