// Whole-file reading errors as POSIX systems report them.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/read_file.hpp"
#include "package_files.hpp"

namespace programmer {
namespace {

TEST(ReadWholeFile, NamesTheStepThePathAndTheSystemMessage) {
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
    const auto read = ReadWholeFile(c.path);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, c.error);
  }
  const auto read = ReadWholeFile(file);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, testing::PatternImage(200000));
}

}  // namespace
}  // namespace programmer
