// The content limit of the gzip reader, at its edge and across members.

#include <gtest/gtest.h>

#include <string>

#include "package/gzip_stream.hpp"
#include "sim/make_package.hpp"

namespace programmer {
namespace {

std::vector<std::uint8_t> Package(const std::string& content, int members) {
  return sim::WritePackage({}, {.rawContent = content, .members = members});
}

TEST(GzipContentLimit, HoldsAtItsEdgeAcrossMembers) {
  struct Case {
    std::size_t contentSize;
    int members;
    bool refused;
  };
  const Case cases[] = {
      {1000, 1, false}, {1001, 1, true},  {1000, 4, false}, {1001, 4, true},
      {0, 1, false},    {5000, 1, true},  {5000, 9, true},  {999, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.contentSize << " bytes in " << c.members << " members");
    const std::string content(c.contentSize, 'a');
    const auto bytes = Package(content, c.members);
    auto reader = GzipReader::Open(bytes);
    ASSERT_TRUE(reader.has_value()) << reader.error().message;
    const auto read = reader->ReadAll(1000);
    if (c.refused) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message, "decompressed content exceeds 1000 bytes");
    } else {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      EXPECT_EQ(std::string(read->begin(), read->end()), content);
    }
  }
}

}  // namespace
}  // namespace programmer
