#pragma once
// The simulated target's tool is started with the tests' one child runner.

#include "support/child_process_posix.hpp"

namespace sim::testing {

using programmer::testing::ChildProcess;

}  // namespace sim::testing
