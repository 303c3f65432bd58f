// The hand-written hexadecimal of the command texts must give exactly what
// printf's "%0<n>X" gives: the commands on the wire depend on it.

#include "core/format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace programmer {
namespace {

TEST(WriteUpperHex, MatchesPrintfForEveryWidth) {
  constexpr std::array<std::uint32_t, 12> kValues = {0,          1,          0x9,        0xA,
                                                     0xF,        0x10,       0xFFFF,     0x10000,
                                                     0x0ABCDEF0, 0x80000000, 0x12345678, 0xFFFFFFFF};
  for (int width = 1; width <= 8; ++width) {
    for (const std::uint32_t value : kValues) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "%0*X", width, value);
      std::array<char, 8> out{};
      const std::size_t written = WriteUpperHex(out, value, width);
      EXPECT_EQ(std::string_view(out.data(), written), expected) << "width " << width << ", value " << value;
    }
  }
}

TEST(WriteUpperHex, WritesNothingWhenTheRoomIsShort) {
  std::array<char, 8> out{};
  out.fill('.');
  // Eight digits asked for, seven places; and a value wider than its width.
  EXPECT_EQ(WriteUpperHex(std::span<char>(out).first(7), 0x2000, 8), 0u);
  EXPECT_EQ(WriteUpperHex(std::span<char>(out).first(4), 0x12345, 4), 0u);
  EXPECT_EQ(std::string_view(out.data(), out.size()), "........");
  EXPECT_EQ(WriteUpperHex(std::span<char>(out).first(5), 0x12345, 4), 5u);
  EXPECT_EQ(std::string_view(out.data(), 5), "12345");
}

}  // namespace
}  // namespace programmer
