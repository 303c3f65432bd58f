// Strict base64: every accepted form, and the offset of each rejection.

#include <gtest/gtest.h>

#include <string>

#include "package/base64.hpp"

namespace programmer {
namespace {

TEST(DecodeBase64, AcceptsTheStandardPaddedForm) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
      {"AAAA", std::string(3, '\0')},
      {"////", "\xff\xff\xff"},
      {"\r\nZm9v\r\nYmFy\r\n", "foobar"},
      {"Z\nm\r9\nv", "foo"},
      {"Zg=\r\n=", "f"},
      {"Zg==\r\n\r\n", "f"},
      {"\n\n\r\r", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = DecodeBase64(c.text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
  }
}

TEST(DecodeBase64, RejectsEverythingElseAtItsOffset) {
  struct Case {
    std::string text;
    std::size_t offset;
  };
  const Case cases[] = {
      {"Z", 1},            // too short
      {"Zg", 2},           // padding missing
      {"Zg=", 3},          // padding short
      {"Zm9vY", 5},        // not a multiple of four
      {"Zm9v\r\nY", 7},    // line breaks do not count, the end is still short
      {"Zm-v", 2},         // the URL alphabet's "-"
      {"Zm_v", 2},         // and its "_"
      {"Zm9 v", 3},        // a blank
      {"Zm9\tv", 3},       // a tab
      {"Zm9\x80", 3},      // a byte outside ASCII
      {"=Zm9", 0},         // padding first
      {"Z===", 1},         // padding in the second place
      {"Zm=v", 3},         // a padded third place needs a padded fourth
      {"Zg==Zm9v", 4},     // data after the padding
      {"Zg==\r\n=", 6},    // extra padding
      {"Zh==", 1},         // bits left over in the padded quantum: not canonical
      {"Zm9=", 2},
      {"Zm8=", SIZE_MAX},  // canonical: accepted (marks the boundary)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto decoded = DecodeBase64(c.text);
    if (c.offset == SIZE_MAX) {
      EXPECT_TRUE(decoded.has_value());
      continue;
    }
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message, "illegal base64 data at input byte " + std::to_string(c.offset));
  }
}

}  // namespace
}  // namespace programmer
