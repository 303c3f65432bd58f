// Fuzzes the word-read replies of the row loop: a forced run of a one-row
// package against a bootloader whose replies, after its mode answer, are the
// fuzz input. Whether the run succeeds is checked against an independent
// model of the verification: a row of four blocks of 16 read-backs, each
// line compared without its trailing line ends, a failed row written again
// up to three times.

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.hpp"
#include "link/programmer_connection.hpp"
#include "programmer/mcu_programmer.hpp"

namespace {

using namespace programmer;

constexpr std::size_t kRowSize = 256;

std::vector<std::uint8_t> Image() {
  std::vector<std::uint8_t> image(kRowSize);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return image;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// The package file, written once per process into the temporary folder and
// removed at its exit. A static object's destructor, not an atexit handler
// registered while the name was still being made: that handler would run
// after the name's own destructor, and the file would stay behind.
class PackageFile {
 public:
  PackageFile()
      : name_((std::filesystem::temp_directory_path() / ("word_read_fuzz-" + std::to_string(::getpid()) + ".zmcu"))
                  .string()) {
    const std::string data = Base64(Image());
    const std::string json = "{\"#Magic\":\"ZMCU\",\"PackageVersion\":1,\"Date\":\"2024-01-01\",\"Version\":\"1.0.0\","
                             "\"Vendor\":\"fuzz\",\"ProductId\":16842753,\"Data\":\"" + data +
                             "\",\"ValidationData\":\"" + data + "\"}";
    gzFile file = gzopen(name_.c_str(), "wb");
    if (file == nullptr || gzwrite(file, json.data(), static_cast<unsigned>(json.size())) <= 0 || gzclose(file) != Z_OK) {
      std::abort();
    }
  }
  ~PackageFile() { std::remove(name_.c_str()); }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

const std::string& PackagePath() {
  static const PackageFile file;
  return file.name();
}

// The bootloader's mode answers, then the fuzz input in pieces of 1 to 7
// bytes; after that every read fails, as a Timeout or as a vanished device.
class BootloaderPort final : public SerialPort {
 public:
  BootloaderPort(std::string_view replies, ErrorKind endKind) : replies_(replies), endKind_(endKind) {}
  Result<void> Write(std::string_view) override { return {}; }
  Result<std::size_t> Read(std::span<char> into, Deadline) override {
    std::string_view& source = !mode_.empty() ? mode_ : replies_;
    if (source.empty()) return Fail(endKind_ == ErrorKind::Timeout ? "timeout" : "Input/output error", endKind_);
    const std::size_t n = std::min({source.size(), into.size(), 1 + delivered_ % 7});
    std::memcpy(into.data(), source.data(), n);
    source.remove_prefix(n);
    delivered_ += n;
    return n;
  }
  Result<void> Drain() override { return {}; }
  Result<void> Close() override { return {}; }

 private:
  std::string_view mode_ = "<!FF><!FF>";  // bootloader entry asks twice
  std::string_view replies_;
  ErrorKind endKind_;
  std::size_t delivered_ = 0;
};

// The verification as the bootloader protocol defines it, over the lines of
// the input: true when the row passes in at most four attempts.
bool RowPasses(std::string_view replies) {
  const std::vector<std::uint8_t> image = Image();
  for (int attempt = 0; attempt < 4; ++attempt) {
    bool passed = true;
    for (std::size_t block = 0; block < 4 && passed; ++block) {
      for (std::size_t word = 0; word < 16; ++word) {
        const std::size_t end = replies.find('\n');
        if (end == std::string_view::npos) {
          passed = false;  // the read fails, and so does every later one
          replies = {};
          continue;
        }
        std::string_view line = replies.substr(0, end + 1);
        replies.remove_prefix(end + 1);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        const std::size_t at = block * 64 + word * 4;
        const std::uint32_t value = image[at] | image[at + 1] << 8 | image[at + 2] << 16 |
                                    static_cast<std::uint32_t>(image[at + 3]) << 24;
        char expected[9];
        std::snprintf(expected, sizeof expected, "%08X", value);
        if (line != expected) passed = false;
      }
    }
    if (passed) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    SetLogHooks(LogHooks{[](std::string_view) {}, {}});
    SetLogLevel(LogLevel::Debug);  // the "Read: ... Expected: ..." lines are formatted too
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;

  // The first byte picks how the target falls silent at the end.
  const ErrorKind endKind = (data[0] & 1) != 0 ? ErrorKind::Timeout : ErrorKind::Generic;
  const std::string_view replies(reinterpret_cast<const char*>(data) + 1, size - 1);

  McuProgrammer prog;
  prog.Filename = PackagePath();
  prog.Connection.opener = [replies, endKind](const std::string&, const LineSettings&) {
    return Result<std::unique_ptr<SerialPort>>(std::make_unique<BootloaderPort>(replies, endKind));
  };
  if (!prog.Connection.Connect("fuzz")) std::abort();
  std::size_t dots = 0;
  prog.services.progress = [&dots](std::string_view text) { dots += text.size(); };
  prog.services.sleep = [](std::chrono::milliseconds) {};

  const Result<void> result = Program(prog, true);
  if (result.has_value() != RowPasses(replies)) {
    std::fprintf(stderr, "run %s (%s), but the row %s\n", result ? "succeeded" : "failed",
                 result ? "" : result.error().message.c_str(), RowPasses(replies) ? "passes" : "fails");
    std::abort();
  }
  // Row 0 shows a dot for every block it verifies: at least one, at most 16.
  if (dots < 1 || dots > 16) std::abort();
  return 0;
}
