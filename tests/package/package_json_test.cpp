// Details of the JSON decoder's messages that the file-level table does not show.

#include <gtest/gtest.h>

#include <string>

#include "package/package_json.hpp"

namespace programmer {
namespace {

TEST(DecodePackageJson, KeepsSyntaxMessagesShortAfterALongToken) {
  struct Case {
    const char* name;
    std::string text;
    std::string start;
  };
  const Case cases[] = {
      {"unclosed string", "{\"Data\":\"" + std::string(100000, 'A'), "json: parse error at line 1, column 100010: "},
      {"long bad literal", "{\"Data\":" + std::string(5000, 't'), "json: parse error at line 1, column 10: "},
      {"short token kept whole", "{\"Version\":nul}", "json: parse error at line 1, column 15: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodePackageJson(c.text);
    ASSERT_FALSE(decoded.has_value());
    const std::string& message = decoded.error().message;
    EXPECT_TRUE(message.starts_with(c.start)) << message;
    EXPECT_LT(message.size(), 200u) << message;
    EXPECT_NE(message.find("; last read: '"), std::string::npos) << message;
  }
  const auto whole = DecodePackageJson("{\"Version\":nul}");
  ASSERT_FALSE(whole.has_value());
  EXPECT_TRUE(whole.error().message.ends_with("\"Version\":nul}'")) << whole.error().message;
}

}  // namespace
}  // namespace programmer
