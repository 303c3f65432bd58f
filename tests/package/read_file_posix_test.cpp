// File reading as POSIX systems report its errors, reading from a device,
// which never ends, and from pipes, whose writer may come late or never.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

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

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Writes all of `bytes` (short of an error) and closes fd.
void WriteAllAndClose(int fd, const testing::Bytes& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (wrote <= 0) break;
    at += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}

// Writes `bytes` into the pipe at `path` from a thread of its own: opens it
// after `beforeOpen`, holds it open and silent for `beforeWrite`, then writes
// everything and closes it. It opens only while a reader has the pipe open
// (and gives up after 10 s), so that a reader that failed leaves no thread
// blocked in open behind.
class PipeWriter {
 public:
  PipeWriter(std::string path, testing::Bytes bytes, milliseconds beforeOpen, milliseconds beforeWrite)
      : thread_([=] {
          std::this_thread::sleep_for(beforeOpen);
          int fd = -1;
          for (int tries = 0; fd < 0 && tries < 200; ++tries) {
            fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);  // ENXIO while no reader
            if (fd < 0) std::this_thread::sleep_for(milliseconds(50));
          }
          if (fd < 0) return;
          std::this_thread::sleep_for(beforeWrite);
          if (::fcntl(fd, F_SETFL, 0) == 0) {
            WriteAllAndClose(fd, bytes);
          } else {
            ::close(fd);
          }
        }) {}

 private:
  std::jthread thread_;
};

TEST(FileReader, AFifoThatNoProcessOpensForWritingFailsAfterTheWriterWait) {
  testing::TempDir dir;
  const auto fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);

  const auto start = Clock::now();
  const auto read = testing::ReadWholeFile(fifo);
  const auto took = Clock::now() - start;
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "open " + fifo + ": No process opened the pipe for writing within 5 s");
  EXPECT_GE(took, kPipeWriterWait);
  EXPECT_LT(took, kPipeWriterWait + std::chrono::seconds(5));
}

// A named pipe whose writer comes within the wait, late or at once, and a
// pipe without a name as a shell's <(command) passes it (/dev/fd/N).
TEST(FileReader, APipeIsReadToItsEndWhenItsWriterComes) {
  const auto image = testing::PatternImage(300000);
  struct Case {
    std::string name;
    milliseconds beforeOpen;
    milliseconds beforeWrite;
    testing::Bytes bytes;
  };
  const Case cases[] = {
      {"a writer at once", milliseconds(0), milliseconds(0), image},
      {"a writer that comes late", milliseconds(1500), milliseconds(0), image},
      // Silent for longer than the wait: the wait bounds the writer's coming,
      // not its first byte, which a slow producer may take long to make.
      {"a writer that stays silent past the wait", milliseconds(100), kPipeWriterWait + milliseconds(500), image},
      {"a writer that writes nothing", milliseconds(300), milliseconds(0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const auto fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const PipeWriter writer(fifo, c.bytes, c.beforeOpen, c.beforeWrite);
    const auto read = testing::ReadWholeFile(fifo);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, c.bytes);
  }

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
  std::jthread writer([&] { WriteAllAndClose(ends[1], image); });
  const auto read = testing::ReadWholeFile("/dev/fd/" + std::to_string(ends[0]));
  writer.join();
  ::close(ends[0]);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, image);
}

}  // namespace
}  // namespace programmer
