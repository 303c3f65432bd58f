// The package file is read as a stream: a huge file, a device or a pipe that
// never ends costs no more memory than a real package, ends with the outcome
// its first bytes (or the bytes after the last member) decide, and a stream
// that goes on and on stops at the file bound.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "package/firmware_package.hpp"
#include "package_files.hpp"
#include "sim/make_package.hpp"

namespace programmer {
namespace {

constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;

// The process's peak resident memory so far, in KiB.
long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::string Describe(const Result<McuFirmwarePackage>& read) {
  if (read) return "accepted";
  return (read.error().kind == ErrorKind::Fatal ? "fatal: " : "error: ") + read.error().message;
}

TEST(ReadPackageStream, AHugeFileIsJudgedByItsFirstBytesOrWhatFollowsTheLastMember) {
  testing::TempDir dir;
  const auto package = sim::WritePackage({.version = "1.0", .productId = 1,
                                          .data = testing::PatternImage(512), .validationData = testing::PatternImage(512)});
  struct Case {
    std::string name;
    std::vector<std::uint8_t> start;
    std::string outcome;
  };
  const Case cases[] = {
      {"zeros", {}, "fatal: gzip: invalid header"},
      {"a package, then zeros", package, "error: gzip: invalid header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.File(c.name);
    testing::WriteFile(path, c.start);
    std::filesystem::resize_file(path, 4 * kGiB);  // a hole: no disk space taken

    const long before = PeakKiB();
    EXPECT_EQ(Describe(ReadMcuFirmwarePackage(path)), c.outcome);
    EXPECT_LT(PeakKiB() - before, 32 * 1024) << "the reader held far more than one buffer";
  }
}

TEST(ReadPackageStream, ADeviceWithoutEndIsNotAGzipFile) {
  const long before = PeakKiB();
  EXPECT_EQ(Describe(ReadMcuFirmwarePackage("/dev/zero")), "fatal: gzip: invalid header");
  EXPECT_LT(PeakKiB() - before, 32 * 1024);
}

// A read error is returned, never fatal, though it now comes while the first
// header is being read.
TEST(ReadPackageStream, AReadErrorIsReturnedLikeAnOpenError) {
  testing::TempDir dir;
  const auto folder = dir.File("folder");
  std::filesystem::create_directories(folder);
  EXPECT_EQ(Describe(ReadMcuFirmwarePackage(folder)), "error: read " + folder + ": " + std::strerror(EISDIR));
  const auto missing = dir.File("missing");
  EXPECT_EQ(Describe(ReadMcuFirmwarePackage(missing)), "error: open " + missing + ": " + std::strerror(ENOENT));
}

// Empty gzip members through a pipe: valid framing that never ends and never
// adds content. The writer goes on until the reader closes its end.
TEST(ReadPackageStream, AnEndlessPipeOfEmptyMembersStopsAtTheFileBound) {
  testing::TempDir dir;
  const auto fifo = dir.File("members");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const auto member = sim::GzipMember("");
  std::vector<std::uint8_t> block;
  for (int i = 0; i < 4096; ++i) block.insert(block.end(), member.begin(), member.end());

  // The writer's end sees EPIPE, not the signal, once the reader is gone.
  const auto oldHandler = std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t wrote = 0;
    for (std::size_t at = 0;; at = (at + static_cast<std::size_t>(wrote)) % block.size()) {
      wrote = ::write(fd, block.data() + at, block.size() - at);
      if (wrote <= 0) break;
    }
    ::close(fd);
  });
  const long before = PeakKiB();
  const auto read = ReadMcuFirmwarePackage(fifo);
  writer.join();
  std::signal(SIGPIPE, oldHandler);

  EXPECT_EQ(Describe(read), "error: package file exceeds 134217728 bytes");
  EXPECT_LT(PeakKiB() - before, 32 * 1024);
}

}  // namespace
}  // namespace programmer
