#pragma once
// The front end's fixed texts as a user sees them, for the in-process and the
// process-level tests alike.

#include <string>

namespace programmer::testing {

// The option entries of the usage block, after its "Usage of <program>:" line.
inline const std::string kUsageEntries =
    "  -force\n"
    "    \tForce update - skips validation and could brick the device\n"
    "  -v\tVerbose\n"
    "  -vv\n"
    "    \tExtra Verbose\n";

// Standard output when there is not exactly one package path.
inline const std::string kUsageLines = "Usage:\nProgrammer <Firmware File>\n";

// Standard output when the search finds no target.
inline const std::string kNoTarget = "Connecting...\nFAILED! No targets detected";

}  // namespace programmer::testing
