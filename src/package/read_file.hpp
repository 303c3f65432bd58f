#pragma once
// Whole-file reading with errors in the form "open <path>: <system message>".

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace programmer {

// The file's bytes. Errors name the failed step ("open" or "read"), then,
// after a blank, the path, a colon, a blank and the system's message.
Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

}  // namespace programmer
