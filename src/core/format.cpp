/*
 * Formats printf-style text into a string of exactly the measured length, and writes hexadecimal
 * digits without printf.
 */
#include "core/format.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <stdexcept>

namespace programmer {

std::string FormatV(const char* format, std::va_list args) {
  std::va_list measure;
  // Measuring uses up its va_list, so it gets a copy and args stays fresh for the second pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::size_t WriteUpperHex(std::span<char> out, std::uint32_t value, int minDigits) {
  if (minDigits < 1 || minDigits > 8) throw std::logic_error("hexadecimal width out of range");
  // Four bits a digit, rounded up: 0x1F is 5 bits wide, so (5 + 3) / 4 = 2.
  const int needed = value == 0 ? 1 : (std::bit_width(value) + 3) / 4;
  const auto digits = static_cast<std::size_t>(std::max(needed, minDigits));
  if (out.size() < digits) return 0;
  constexpr char kDigits[] = "0123456789ABCDEF";
  // Fills from the last digit back; once value is used up, the rest become zeros.
  for (char* at = out.data() + digits; at != out.data(); value >>= 4) *--at = kDigits[value & 0xF];
  return digits;
}

std::string Format(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

}  // namespace programmer
