#pragma once
// printf-style formatting whose formats the compiler checks.
// The tool's message formats use "%v" for plain values and "%q" for quoted
// text; in code these become "%s" with String(...) and Quote(...).

#include <cstdarg>
#include <cstdint>
#include <span>
#include <string>

namespace programmer {

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string FormatV(const char* format, std::va_list args);

// The digits "%0<minDigits>X" gives for value (upper case, zero-padded to at
// least minDigits, more when the value needs them), written to the front of
// out; returns how many, or 0 (writing nothing) when out is too short. For
// texts built on every exchange, where printf's parsing of the format costs
// more than the rest of the exchange. minDigits is 1 to 8.
std::size_t WriteUpperHex(std::span<char> out, std::uint32_t value, int minDigits);

}  // namespace programmer
