#pragma once
// Whole-file reading with errors in the form "open <path>: <system message>".
// One file per platform: the path is UTF-8 text, which each platform hands to
// its own file interface (bytes on POSIX, UTF-16 on Windows).

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace programmer {

// The file's bytes. Errors name the failed step ("open" or "read"), then,
// after a blank, the path as given, a colon, a blank and the system's message.
Result<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

}  // namespace programmer
