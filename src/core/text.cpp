#include "core/text.hpp"

#include "core/format.hpp"

namespace programmer {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& rune) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, rune = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, rune = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, rune = lead & 0x07u, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    rune = (rune << 6) | (byte(i + k) & 0x3Fu);
  }
  if (rune < minimum || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return 0;
  return length;
}

// Non-ASCII characters that are shown as they are: letters, marks, numbers,
// punctuation and symbols. Controls, format characters, spaces other than the
// ASCII blank, private-use characters and non-characters are escaped.
bool IsPrintableRune(char32_t r) {
  if (r < 0xA0) return false;                    // C1 controls
  if (r == 0xA0 || r == 0xAD) return false;      // no-break space, soft hyphen
  if (r == 0x061C || r == 0x180E || r == 0x1680) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;  // spaces and directional marks
  if (r >= 0x2028 && r <= 0x202F) return false;
  if (r >= 0x205F && r <= 0x206F) return false;
  if (r == 0x3000 || r == 0xFEFF) return false;
  if (r >= 0xE000 && r <= 0xF8FF) return false;  // private use
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if ((r & 0xFFFE) == 0xFFFE) return false;      // non-characters
  if (r >= 0xF0000) return false;                // supplementary private use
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

bool IsBareLogValue(std::string_view text) {
  for (const char ch : text) {
    const bool bare = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                      ch == '-' || ch == '.' || ch == '_' || ch == '/' || ch == '@' || ch == '^' || ch == '+';
    if (!bare) return false;
  }
  return true;
}

std::string LogValue(std::string_view text) {
  return IsBareLogValue(text) ? std::string(text) : Quote(text);
}

std::string HexLower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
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
      return Fail("invalid hexadecimal number " + Quote(text));
    }
    value = value * 16 + digit;
    if (value > 0xFFFFFFFFu) return Fail("hexadecimal number out of range " + Quote(text));
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace programmer
