// Fuzzes the register and DSP reply parsing: the reply check itself, and a
// whole identification against a target whose replies are the fuzz input.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/format.hpp"
#include "core/log.hpp"
#include "link/programmer_connection.hpp"
#include "target/identify.hpp"
#include "target/read_reply.hpp"

namespace {

using namespace programmer;

// A port that accepts every write and hands out the fuzz input in small
// chunks, then fails like a device that has gone.
class InputPort final : public SerialPort {
 public:
  explicit InputPort(std::string_view input) : input_(input) {}
  Result<void> Write(std::string_view) override { return {}; }
  Result<std::size_t> Read(std::span<char> into, Deadline) override {
    if (input_.empty()) return Fail("Input/output error");
    const std::size_t n = std::min({input_.size(), into.size(), std::size_t{7}});
    std::memcpy(into.data(), input_.data(), n);
    input_.remove_prefix(n);
    return n;
  }
  Result<void> Drain() override { return {}; }
  Result<void> Close() override { return {}; }

 private:
  std::string_view input_;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckReplyParser(std::string_view reply, char letter) {
  const auto value = ParseReadReply(reply, letter);
  if (!value) {
    Check(!value.error().message.empty());
    return;
  }
  // Only a whole frame with eight hexadecimal digits of either case is taken.
  Check(reply.size() == 11 && reply[0] == '<' && reply[1] == letter && reply[10] == '>');
  std::string digits(reply.substr(2, 8));
  for (char& ch : digits) {
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
  }
  Check(Format("%08X", *value) == digits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    SetLogHooks(LogHooks{[](std::string_view) {}, {}});
    SetLogLevel(LogLevel::Debug);  // the TX/RX lines are formatted too
    return true;
  }();
  (void)quiet;

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckReplyParser(input, 'U');
  CheckReplyParser(input, 'D');

  ProgrammerConnection conn;
  conn.opener = [input](const std::string&, const LineSettings&) -> Result<std::unique_ptr<SerialPort>> {
    return std::unique_ptr<SerialPort>(std::make_unique<InputPort>(input));
  };
  if (!conn.Connect("fuzz")) return 0;
  const auto identity = Identify(conn);
  if (identity) {
    Check(identity->firmwareVersion.size() >= 5);
  } else {
    Check(!identity.error().message.empty());
  }
  return 0;
}
