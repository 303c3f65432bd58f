#include "core/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/console_text.hpp"

namespace programmer {
namespace {

// Names that were lost through the ANSI code page: Cyrillic, CJK, accented
// Latin, and a character outside the Basic Multilingual Plane (a surrogate pair).
const std::string kFolder = "\xd0\x9f\xd1\x80\xd0\xbe\xd1\x88\xd0\xb8\xd0\xb2\xd0\xba\xd0\xb0 "
                            "\xe5\x9b\xba\xe4\xbb\xb6 J\xc3\xbcrgen \xf0\x9f\x94\x8c";
const std::u16string kFolder16 = u"\u041f\u0440\u043e\u0448\u0438\u0432\u043a\u0430 \u56fa\u4ef6 J\u00fcrgen \U0001F50C";

TEST(Utf16, ValidTextConvertsBothWays) {
  EXPECT_EQ(Utf8ToUtf16(kFolder), kFolder16);
  EXPECT_EQ(Utf16ToUtf8(kFolder16), kFolder);
  EXPECT_EQ(Utf8ToUtf16(""), u"");
  EXPECT_EQ(Utf16ToUtf8(u""), "");
  // Embedded NULs and the edges of each sequence length come through.
  const std::string edges("a\0\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", 21);
  const std::u16string edges16(u"a\0\x7f\x80\x7ff\x800\xffff\U00010000\U0010FFFF", 11);
  EXPECT_EQ(Utf8ToUtf16(edges), edges16);
  EXPECT_EQ(Utf16ToUtf8(edges16), edges);
}

// Invalid UTF-8: each offending byte becomes one U+FFFD, and everything
// around it is kept.
TEST(Utf16, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"\xff", u"\ufffd"},
      {"a\x80z", u"a\ufffdz"},                                // a lone continuation byte
      {"ab\xc3", u"ab\ufffd"},                                // cut off at the end
      {"\xe6\x97", u"\ufffd\ufffd"},                          // cut off after two of three bytes
      {"\xc3(", u"\ufffd("},                                  // lead byte without its continuation
      {"\xc0\xaf", u"\ufffd\ufffd"},                          // overlong "/"
      {"\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},                // overlong, three bytes
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},                // an encoded surrogate
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},      // above U+10FFFF
      {"fw \xe9.pkg", u"fw \ufffd.pkg"},                      // a Latin-1 byte in a file name
      {"\xd0\x9f\xff\xd0\xb8", u"\u041f\ufffd\u0438"},        // valid text on both sides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
}

// Unpaired surrogates (possible in Windows file names): each becomes one
// U+FFFD in UTF-8, and everything around it is kept.
TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {std::u16string(1, char16_t{0xD83D}), "\xef\xbf\xbd"},                                 // high, alone
      {std::u16string{char16_t{0xDD0C}}, "\xef\xbf\xbd"},                                    // low, alone
      {std::u16string{u'a', char16_t{0xD83D}}, "a\xef\xbf\xbd"},                             // high at the end
      {std::u16string{char16_t{0xD83D}, u'x'}, "\xef\xbf\xbdx"},                             // high, then no low
      {std::u16string{char16_t{0xDD0C}, char16_t{0xD83D}}, "\xef\xbf\xbd\xef\xbf\xbd"},      // reversed pair
      {std::u16string{char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDD0C}},                 // high, then a pair
       "\xef\xbf\xbd\xf0\x9f\x94\x8c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.utf8));
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf16, IncompleteTailCountsOnlyACutOffSequence) {
  struct Case {
    std::string text;
    std::size_t tail;
  };
  const Case cases[] = {
      {"", 0},           {"abc", 0},         {"\xc3", 1},          {"a\xc3\xa9", 0},   {"\xe6\x97", 2},
      {"\xe6", 1},       {"\xf0\x9f\x94", 3}, {"\xf0\x9f\x94\x8c", 0}, {"\x80", 0},  {"\xff", 0},
      {"\x80\x80\x80", 0}, {"a\xc3\xa9\x80", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(IncompleteUtf8Tail(c.text), c.tail);
  }
}

// A console writer gets the text in pieces of any size: a character cut
// between two writes still arrives whole, and nothing is lost or doubled.
TEST(ConsoleText, PiecesOfAnySizeGiveTheWholeText) {
  const std::string text = "FAILED! open " + kFolder + "\\fw.pkg: File not found.\n";
  const std::u16string expected = Utf8ToUtf16(text);
  for (std::size_t size = 1; size <= 5; ++size) {
    SCOPED_TRACE(size);
    ConsoleText console;
    std::u16string shown;
    for (std::size_t i = 0; i < text.size(); i += size) shown += console.Take(std::string_view(text).substr(i, size));
    EXPECT_EQ(shown, expected);
  }
}

TEST(ConsoleText, InvalidBytesAreShownAndNotHeldBack) {
  ConsoleText console;
  EXPECT_EQ(console.Take("a\xff"), u"a\ufffd");
  EXPECT_EQ(console.Take("\xe6\x97"), u"");           // held: the rest may follow
  EXPECT_EQ(console.Take("b"), u"\ufffd\ufffdb");     // it did not
  EXPECT_EQ(console.Take("\xe6\x97\xa5"), u"\u65e5");
}

}  // namespace
}  // namespace programmer
