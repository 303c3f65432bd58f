/*
 * Turns text into unsigned numbers and numbers back into text, for the other simulator sources.
 * The parsers take the whole text or nothing: an empty text, a trailing character or a value too
 * big for the type gives nullopt, never a partial number.
 */
#include "sim/numbers.hpp"

#include <charconv>
#include <cstdio>

namespace sim {
namespace {

std::optional<std::uint32_t> FromChars(std::string_view text, int base) {
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character it can't use and still reports success, so "12z" is
  // caught only by comparing end.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// A bare "0x" is no prefix; it then fails at the 'x' in FromChars.
bool HasHexPrefix(std::string_view text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

}  // namespace

std::optional<std::uint32_t> ParseUpperHex(std::string_view text, std::size_t digits) {
  // Eight digits are the most that fit 32 bits.
  if (text.size() != digits || digits == 0 || digits > 8) return std::nullopt;
  for (char c : text) {
    // from_chars would also take lower case.
    if (!IsUpperHexDigit(c)) return std::nullopt;
  }
  return FromChars(text, 16);
}

std::optional<std::uint32_t> ParseHex32(std::string_view text) {
  if (HasHexPrefix(text)) text.remove_prefix(2);
  // from_chars accepts no sign for unsigned types, so digits alone remain.
  return FromChars(text, 16);
}

std::optional<std::uint32_t> ParseNumber32(std::string_view text) {
  if (HasHexPrefix(text)) return FromChars(text.substr(2), 16);
  return FromChars(text, 10);
}

std::optional<std::uint64_t> ParseDecimal64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace sim
