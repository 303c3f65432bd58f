#pragma once
// printf-style formatting whose formats the compiler checks.
// The tool's message formats use "%v" for plain values and "%q" for quoted
// text; in code these become "%s" with String(...) and Quote(...).

#include <cstdarg>
#include <string>

namespace programmer {

[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string FormatV(const char* format, std::va_list args);

}  // namespace programmer
