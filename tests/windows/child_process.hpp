#pragma once
// Child processes for the Windows tests (RunChild, the tests' one runner),
// and where they find the programs they start.

#include <string>

#include "support/child_process.hpp"

namespace programmer::testing {

// The full path of a file next to the running test executable.
std::string BesideThisExecutable(const std::string& fileName);

// True when the process runs under Wine (which imitates parts of Windows).
bool RunningUnderWine();

}  // namespace programmer::testing
