#pragma once
// The mode query: the one question that both of the target's firmwares
// answer, and how the program tells them apart.


#include "core/result.hpp"
#include "link/programmer_connection.hpp"

namespace programmer {

enum class TargetMode { Frontend, Bootloader, Offline };

// Sends "#" and reads the reply up to ">": "<!02>" is the application
// firmware, "<!FF>" the bootloader, any other reply Offline. A failed read is
// logged and returned.
Result<TargetMode> GetTargetMode(const ProgrammerConnection& conn);

}  // namespace programmer
