// Reading the package file on Windows: names outside any ANSI code page,
// paths past 260 characters, named pipes, and the system's own texts in the
// errors.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/read_file.hpp"
#include "platform/win32_text.hpp"
#include "scratch_folder.hpp"
#include "support/read_whole_file.hpp"

namespace programmer {
namespace {

using testing::LongName;
using testing::ReadWholeFile;
using testing::ScratchFolder;

const std::string& kFolder = testing::kUnicodeFolderName;
const std::string& kFile = testing::kUnicodeFileName;

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(ReadWholeFileWin32, ReadsAFileWhateverItsNameHolds) {
  const ScratchFolder folder(kFolder);
  ASSERT_TRUE(folder.made());
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{300000}}) {
    const std::string path = folder.Write(kFile, Pattern(size));
    ASSERT_FALSE(path.empty());
    const auto read = ReadWholeFile(path);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, Pattern(size));
  }
}

// Past MAX_PATH, in the plain form, absolute and relative, with "/" and "..".
TEST(ReadWholeFileWin32, ReadsAFileBeyondTheClassicPathLimit) {
  const ScratchFolder folder(LongName(90, 'a') + "\\" + LongName(90, 'b') + "\\" + LongName(90, 'c') + "\\" + kFolder);
  ASSERT_TRUE(folder.made());
  const std::string path = folder.Write(kFile, Pattern(5000));
  ASSERT_FALSE(path.empty());
  ASSERT_GT(path.size(), 300u);

  const auto read = ReadWholeFile(path);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(*read, Pattern(5000));

  std::string slashes = path;
  const std::size_t cut = slashes.rfind('\\');
  slashes = slashes.substr(0, cut) + "\\..\\" + kFolder + "/" + kFile;
  const auto cleaned = ReadWholeFile(slashes);
  ASSERT_TRUE(cleaned.has_value()) << cleaned.error().message;
  EXPECT_EQ(*cleaned, Pattern(5000));
}

TEST(ReadWholeFileWin32, ErrorsNameTheStepThePathAsGivenAndTheSystemText) {
  const ScratchFolder folder(kFolder);
  ASSERT_TRUE(folder.made());
  const ScratchFolder deep(LongName(100, 'd') + "\\" + LongName(100, 'e') + "\\" + kFolder);
  ASSERT_TRUE(deep.made());
  struct Case {
    std::string path;
    unsigned long error;
  };
  const Case cases[] = {
      {folder.path() + "\\" + kFile, ERROR_FILE_NOT_FOUND},
      {folder.path() + "\\missing\\" + kFile, ERROR_PATH_NOT_FOUND},
      {deep.path() + "\\" + kFile, ERROR_FILE_NOT_FOUND},  // the long form names the given path too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto read = ReadWholeFile(c.path);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message, "open " + c.path + ": " + SystemErrorText(c.error));
  }
}

// A named pipe ends when its server closes it, a file's end, not an error;
// a pipe that no server offers is refused at once.
TEST(ReadWholeFileWin32, ReadsANamedPipeToTheEndItsServerMakes) {
  const std::wstring name = L"\\\\.\\pipe\\pg-read-file-" + std::to_wstring(GetCurrentProcessId());
  for (const std::size_t size : {std::size_t{0}, std::size_t{300000}}) {
    SCOPED_TRACE(size);
    const HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                           65536, 65536, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    const std::vector<std::uint8_t> bytes = Pattern(size);
    std::thread writer([&] {
      if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        for (std::size_t at = 0; at < bytes.size();) {
          DWORD wrote = 0;
          const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 65536));
          if (!WriteFile(server, bytes.data() + at, piece, &wrote, nullptr)) break;
          at += wrote;
        }
        FlushFileBuffers(server);
      }
      CloseHandle(server);
    });
    const auto read = ReadWholeFile(WideToUtf8(name));
    writer.join();
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, bytes);
  }

  const std::string missing = WideToUtf8(name) + "-none";
  const auto read = ReadWholeFile(missing);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "open " + missing + ": " + SystemErrorText(ERROR_FILE_NOT_FOUND));
}

// The system's texts: one line, no line end, not the numeric fallback.
TEST(SystemErrorText, IsTheSystemsOneLineText) {
  for (const unsigned long code : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED}) {
    const std::string text = SystemErrorText(code);
    SCOPED_TRACE(text);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(text.rfind("Win32 error", 0), std::string::npos);
  }
  EXPECT_EQ(SystemErrorText(0x2FFFFFFF), "Win32 error 805306367");
}

}  // namespace
}  // namespace programmer
