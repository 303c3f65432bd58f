#pragma once
// Validation of the application firmware's 11-character read replies.

#include <cstdint>
#include <string_view>

#include "core/result.hpp"

namespace programmer {

// A reply "<" + letter + eight hexadecimal digits (either case) + ">" gives its
// 32-bit value. Another length, prefix or suffix fails with "Invalid Response";
// a non-hexadecimal digit fails with the hexadecimal parser's error.
Result<std::uint32_t> ParseReadReply(std::string_view reply, char letter);

}  // namespace programmer
