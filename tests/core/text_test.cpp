#include "core/text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace programmer {
namespace {

struct QuoteCase {
  std::string input;
  std::string quoted;
};

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, EscapesLikeTheLog) { EXPECT_EQ(Quote(GetParam().input), GetParam().quoted); }

INSTANTIATE_TEST_SUITE_P(
    Characters, QuoteTest,
    ::testing::Values(
        QuoteCase{"", R"("")"}, QuoteCase{"plain", R"("plain")"}, QuoteCase{"two words", R"("two words")"},
        QuoteCase{"say \"hi\"", R"("say \"hi\"")"}, QuoteCase{"C:\\dir\\f", R"("C:\\dir\\f")"},
        QuoteCase{"it's", R"("it's")"}, QuoteCase{"a\tb", R"("a\tb")"}, QuoteCase{"line\n", R"("line\n")"},
        QuoteCase{"cr\r", R"("cr\r")"}, QuoteCase{"\a\b\f\v", R"("\a\b\f\v")"},
        QuoteCase{std::string("nul\0!", 5), R"("nul\x00!")"}, QuoteCase{"\x01\x1b\x1f", R"("\x01\x1b\x1f")"},
        QuoteCase{"del\x7f", R"("del\x7f")"},
        // Valid UTF-8 that is printable stays as it is.
        QuoteCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        QuoteCase{"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
        QuoteCase{"\xf0\x9f\x94\x8c", "\"\xf0\x9f\x94\x8c\""}, QuoteCase{"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
        // Invalid UTF-8: each offending byte as \x.
        QuoteCase{"\xff", R"("\xff")"}, QuoteCase{"ab\xc3", R"("ab\xc3")"}, QuoteCase{"\xc3(", R"("\xc3(")"},
        QuoteCase{"\xc0\xaf", R"("\xc0\xaf")"}, QuoteCase{"\xed\xa0\x80", R"("\xed\xa0\x80")"},
        QuoteCase{"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"}, QuoteCase{"\x80x", R"("\x80x")"},
        // Valid UTF-8 that is not printable: \u or \U with the code point.
        QuoteCase{"\xc2\x85", R"("\u0085")"},
        QuoteCase{"no\xc2\xa0"
                  "break",
                  R"("no\u00a0break")"},
        QuoteCase{"\xc2\xad", R"("\u00ad")"}, QuoteCase{"\xe2\x80\x8b", R"("\u200b")"},
        QuoteCase{"\xe2\x80\xa8", R"("\u2028")"}, QuoteCase{"\xef\xbb\xbf", R"("\ufeff")"},
        QuoteCase{"\xe3\x80\x80", R"("\u3000")"}, QuoteCase{"\xee\x80\x80", R"("\ue000")"},
        QuoteCase{"\xef\xbf\xbe", R"("\ufffe")"}, QuoteCase{"\xd8\x80", R"("\u0600")"},
        QuoteCase{"\xf3\xa0\x80\x81", R"("\U000e0001")"}, QuoteCase{"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"}));

struct BareCase {
  std::string value;
  std::string logged;
};

class LogValueTest : public ::testing::TestWithParam<BareCase> {};

TEST_P(LogValueTest, BareOnlyForTheSafeCharacters) { EXPECT_EQ(LogValue(GetParam().value), GetParam().logged); }

INSTANTIATE_TEST_SUITE_P(Values, LogValueTest,
                         ::testing::Values(BareCase{"", ""}, BareCase{"GetTargetMode", "GetTargetMode"},
                                           BareCase{"/dev/ttyACM0", "/dev/ttyACM0"},
                                           BareCase{"a-b.c_d/e@f^g+h09", "a-b.c_d/e@f^g+h09"},
                                           BareCase{"Trying: COM3", R"("Trying: COM3")"}, BareCase{"a b", R"("a b")"},
                                           BareCase{"a:b", R"("a:b")"}, BareCase{"a,b", R"("a,b")"},
                                           BareCase{"a=b", R"("a=b")"}, BareCase{"a\"b", R"("a\"b")"},
                                           BareCase{"a\\b", R"("a\\b")"}, BareCase{"x\n", R"("x\n")"},
                                           BareCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""}, BareCase{"<!02>", R"("<!02>")"},
                                           BareCase{"#", R"("#")"}, BareCase{"~", R"("~")"}));

TEST(HexLower, TwoDigitsPerByteWithNothingBetween) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff, 0x12};
  EXPECT_EQ(HexLower(bytes), "000fa0ff12");
  EXPECT_EQ(HexLower(std::vector<std::uint8_t>{}), "");
}

struct HexCase {
  std::string text;
  bool ok;
  std::uint32_t value;
};

class ParseHex32Test : public ::testing::TestWithParam<HexCase> {};

TEST_P(ParseHex32Test, DigitsOfEitherCaseUpTo32Bits) {
  const auto& c = GetParam();
  const Result<std::uint32_t> parsed = ParseHex32(c.text);
  ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
  if (c.ok) {
    EXPECT_EQ(*parsed, c.value);
  } else {
    EXPECT_NE(parsed.error().message.find(Quote(c.text)), std::string::npos) << parsed.error().message;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseHex32Test,
                         ::testing::Values(HexCase{"04D8", true, 0x04D8}, HexCase{"04d8", true, 0x04D8},
                                           HexCase{"ecff", true, 0xECFF}, HexCase{"0", true, 0},
                                           HexCase{"FFFFFFFF", true, 0xFFFFFFFF},
                                           HexCase{"00000000FFFFFFFF", true, 0xFFFFFFFF},
                                           HexCase{"100000000", false, 0}, HexCase{"", false, 0},
                                           HexCase{"0x10", false, 0}, HexCase{"-1", false, 0}, HexCase{"+1", false, 0},
                                           HexCase{" 1", false, 0}, HexCase{"1 ", false, 0}, HexCase{"g", false, 0}));

}  // namespace
}  // namespace programmer
