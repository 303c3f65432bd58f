/*
 * Turns text and bytes into forms fit for a log line or message, and reads hexadecimal back.
 * LogValue leaves simple text bare and sends the rest through Quote, which walks the text one
 * UTF-8 character at a time. Quote escapes what would not show and copies the rest. ParseHex32
 * uses it too, to show bad input in its errors.
 */
#include "core/text.hpp"

#include "core/format.hpp"
#include "core/utf16.hpp"

namespace programmer {
namespace {

// Assigned non-ASCII characters that are escaped rather than shown: controls,
// format characters, spaces other than the ASCII blank, line and paragraph
// separators, private-use characters and non-characters. Everything else
// (letters, marks, numbers, punctuation, symbols) is shown as it is.
struct RuneRange {
  char32_t first, last;
};
// Keep the ranges in ascending order without overlaps: the search below stops at the first one
// that starts beyond the character.
constexpr RuneRange kHiddenRunes[] = {
    {0x0080, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
    {0x205F, 0x206F},   {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x13438},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xF0000, 0x10FFFF},
};

bool IsPrintableRune(char32_t r) {
  // The mask catches the last two code points of each plane, such as U+FFFE and U+1FFFF.
  if ((r & 0xFFFE) == 0xFFFE || (r >= 0xFDD0 && r <= 0xFDEF)) return false;  // non-characters
  for (const RuneRange& range : kHiddenRunes) {
    // U+2010 lies past 2000-200F and before 2028-202F, so the search ends here and it is shown.
    if (r < range.first) return true;
    if (r <= range.last) return false;
  }
  return true;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            out += Format("\\x%02x", c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    char32_t rune = 0;
    const std::size_t length = DecodeUtf8(text, i, rune);
    // Bytes that don't decode are escaped one at a time, and decoding resumes at the very next
    // byte.
    if (length == 0) {
      out += Format("\\x%02x", c);
      ++i;
    } else if (IsPrintableRune(rune)) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += rune < 0x10000 ? Format("\\u%04x", static_cast<unsigned>(rune))
                            : Format("\\U%08x", static_cast<unsigned>(rune));
      i += length;
    }
  }
  out += '"';
  return out;
}

// Empty text counts as bare, so LogValue returns it without quotes.
bool IsBareLogValue(std::string_view text) {
  for (const char ch : text) {
    const bool bare = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                      ch == '-' || ch == '.' || ch == '_' || ch == '/' || ch == '@' || ch == '^' || ch == '+';
    if (!bare) return false;
  }
  return true;
}

// "info" stays bare, but a time such as 04:22:44 is quoted because of its colons.
std::string LogValue(std::string_view text) {
  return IsBareLogValue(text) ? std::string(text) : Quote(text);
}

std::string HexLower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first: 0x3F gives "3f".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

Result<std::uint32_t> ParseHex32(std::string_view text) {
  if (text.empty()) return Fail("invalid hexadecimal number \"\"");
  std::uint64_t value = 0;
  for (const char ch : text) {
    unsigned digit = 0;
    if (ch >= '0' && ch <= '9') {
      digit = static_cast<unsigned>(ch - '0');
    } else if (ch >= 'a' && ch <= 'f') {
      digit = static_cast<unsigned>(ch - 'a' + 10);
    } else if (ch >= 'A' && ch <= 'F') {
      digit = static_cast<unsigned>(ch - 'A' + 10);
    } else {
      // No prefix, sign or blank is accepted: "0x10" fails at the x.
      return Fail("invalid hexadecimal number " + Quote(text));
    }
    value = value * 16 + digit;
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    // Leading zeros do no harm, while "100000000" fails at its ninth digit.
    if (value > 0xFFFFFFFFu) return Fail("hexadecimal number out of range " + Quote(text));
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace programmer
