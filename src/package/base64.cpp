#include "package/base64.hpp"

#include <array>

#include "core/format.hpp"

namespace programmer {
namespace {

constexpr std::uint8_t kInvalid = 0xff;
constexpr std::uint8_t kPad = 0xfe;

constexpr std::array<std::uint8_t, 256> MakeTable() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  table['='] = kPad;
  return table;
}

constexpr auto kTable = MakeTable();

unexpected<Error> IllegalAt(std::size_t offset) {
  return Fail(Format("illegal base64 data at input byte %zu", offset));
}

}  // namespace

Result<std::vector<std::uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);

  std::array<std::uint8_t, 4> values{};
  std::array<std::size_t, 4> offsets{};
  std::size_t count = 0;     // significant characters in the current quantum
  bool finished = false;     // a padded quantum has ended the data

  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (finished) return IllegalAt(i);
    const std::uint8_t value = kTable[static_cast<unsigned char>(c)];
    if (value == kInvalid) return IllegalAt(i);
    // Padding may only fill the last one or two places of a quantum, and a
    // third place that is padded needs a padded fourth place after it.
    if (value == kPad && count < 2) return IllegalAt(i);
    if (count == 3 && values[2] == kPad && value != kPad) return IllegalAt(i);
    values[count] = value;
    offsets[count] = i;
    if (++count < 4) continue;

    count = 0;
    const std::uint32_t bits = static_cast<std::uint32_t>(values[0]) << 18 |
                               static_cast<std::uint32_t>(values[1]) << 12 |
                               static_cast<std::uint32_t>(values[2] == kPad ? 0 : values[2]) << 6 |
                               static_cast<std::uint32_t>(values[3] == kPad ? 0 : values[3]);
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (values[2] == kPad) {
      if (values[1] & 0x0f) return IllegalAt(offsets[1]);
      finished = true;
    } else if (values[3] == kPad) {
      if (values[2] & 0x03) return IllegalAt(offsets[2]);
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      finished = true;
    } else {
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
    }
  }
  if (count != 0) return IllegalAt(text.size());
  return out;
}

}  // namespace programmer
