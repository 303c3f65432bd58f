#pragma once
// Strict standard base64 (the "+" and "/" alphabet, "=" padding required).

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace programmer {

// Decodes text whose length, without carriage returns and line feeds (which
// are skipped wherever they stand), is a multiple of four. Rejected, with
// "illegal base64 data at input byte N" (N counts from 0 in the text as
// given): a character outside the alphabet, missing or misplaced padding,
// and padding bits that are not zero, so every byte string has exactly one
// accepted encoding.
Result<std::vector<std::uint8_t>> DecodeBase64(std::string_view text);

}  // namespace programmer
