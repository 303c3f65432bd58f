#pragma once
// Text helpers shared by the log and the messages: quoting and hexadecimal.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace programmer {

// The text in double quotes, with backslash escapes for quotes, backslashes,
// control and non-printable characters ("%q").
std::string Quote(std::string_view text);

// True when a log value can stand bare: only ASCII letters, digits and - . _ / @ ^ +.
bool IsBareLogValue(std::string_view text);

// A log value: bare when IsBareLogValue, otherwise Quote.
std::string LogValue(std::string_view text);

// Lower-case hexadecimal of the bytes, two digits each, nothing between them.
std::string HexLower(std::span<const std::uint8_t> bytes);

// Parses an unsigned hexadecimal number of at most 32 bits: digits 0-9, a-f,
// A-F, no sign, no prefix. Empty text, another character or overflow fail
// with an error that quotes the text.
Result<std::uint32_t> ParseHex32(std::string_view text);

}  // namespace programmer
