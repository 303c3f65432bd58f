// File reading as POSIX systems report its errors, and reading from a
// device, which never ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/read_file.hpp"
#include "package_files.hpp"
#include "support/read_whole_file.hpp"

namespace programmer {
namespace {

TEST(FileReader, NamesTheStepThePathAndTheSystemMessage) {
  testing::TempDir dir;
  const auto missing = dir.File("missing.gz");
  const auto folder = dir.File("folder");
  std::filesystem::create_directories(folder);
  const auto file = dir.File("file.gz");
  testing::WriteFile(file, testing::PatternImage(200000));

  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {missing, "open " + missing + ": " + std::strerror(ENOENT)},
      {folder, "read " + folder + ": " + std::strerror(EISDIR)},
      {file + "/inside", "open " + file + "/inside: " + std::strerror(ENOTDIR)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto read = testing::ReadWholeFile(c.path);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, c.error);
  }
  const auto read = testing::ReadWholeFile(file);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, testing::PatternImage(200000));
}

TEST(FileReader, ReadsADeviceInPiecesWithoutEnd) {
  auto zero = FileReader::Open("/dev/zero");
  ASSERT_TRUE(zero.has_value()) << zero.error().message;
  std::vector<std::uint8_t> piece(100000, 0xAA);
  for (int i = 0; i < 3; ++i) {
    const auto got = zero->Read(piece);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    ASSERT_EQ(*got, piece.size());
    EXPECT_EQ(std::count(piece.begin(), piece.end(), 0), static_cast<long>(piece.size()));
    std::fill(piece.begin(), piece.end(), 0xAA);
  }
}

}  // namespace
}  // namespace programmer
