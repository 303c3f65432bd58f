// The package writer's standard output. (GoogleTest reads captured output
// back in text mode on Windows, which would change the bytes it compares.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package_files.hpp"
#include "sim/make_package.hpp"

namespace programmer {
namespace {

using testing::Bytes;
using testing::PatternImage;
using testing::TempDir;

TEST(MakePackageCommand, WritesToStandardOutputLikeToAFile) {
  TempDir dir;
  testing::WriteFile(dir.File("image"), PatternImage(256));
  const std::vector<std::string> common = {"--image", dir.File("image"), "--product", "1", "--version", "1"};
  auto toFile = common;
  toFile.insert(toFile.end(), {"--out", dir.File("out")});
  auto toStdout = common;
  toStdout.insert(toStdout.end(), {"-o", "-"});

  ASSERT_EQ(sim::MakePackageMain(toFile), 0);
  ::testing::internal::CaptureStdout();
  const int status = sim::MakePackageMain(toStdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0);
  const Bytes file = testing::ReadFileBytes(dir.File("out"));
  EXPECT_EQ(Bytes(out.begin(), out.end()), file);
  EXPECT_GT(file.size(), 18u);
}

}  // namespace
}  // namespace programmer
