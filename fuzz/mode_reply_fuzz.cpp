// Fuzzes the mode query's reply handling: the fuzz input is everything the
// target sends, handed out in small pieces. GetTargetMode is checked against
// an independent reading of the input, then the port search and bootloader
// entry run over what is left of it and must end cleanly either way.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.hpp"
#include "link/auto_connect.hpp"
#include "link/programmer_connection.hpp"
#include "link/target_mode.hpp"
#include "link/target_usb_id.hpp"
#include "programmer/bootloader.hpp"
#include "programmer/mcu_programmer.hpp"

namespace {

using namespace programmer;

// What the target sends, shared by every port opened on it.
struct Wire {
  std::string_view rest;
  std::size_t delivered = 0;
};

class WirePort final : public SerialPort {
 public:
  explicit WirePort(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}
  Result<void> Write(std::string_view) override {
    if (closed_) return Fail("Bad file descriptor");
    return {};
  }
  Result<std::size_t> Read(std::span<char> into, Deadline) override {
    if (closed_) return Fail("Bad file descriptor");
    if (wire_->rest.empty()) return Fail("Input/output error");
    // Pieces of 1 to 7 bytes, so replies arrive split and joined.
    const std::size_t piece = 1 + wire_->delivered % 7;
    const std::size_t n = std::min({wire_->rest.size(), into.size(), piece});
    std::memcpy(into.data(), wire_->rest.data(), n);
    wire_->rest.remove_prefix(n);
    wire_->delivered += n;
    return n;
  }
  Result<void> Drain() override {
    if (closed_) return Fail("Bad file descriptor");
    return {};
  }
  Result<void> Close() override {
    closed_ = true;
    return {};
  }

 private:
  std::shared_ptr<Wire> wire_;
  bool closed_ = false;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

SerialOpener OpenerOn(const std::shared_ptr<Wire>& wire) {
  return [wire](const std::string&, const LineSettings&) -> Result<std::unique_ptr<SerialPort>> {
    return std::unique_ptr<SerialPort>(std::make_unique<WirePort>(wire));
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    SetLogHooks(LogHooks{[](std::string_view) {}, {}});
    SetLogLevel(LogLevel::Debug);  // the log lines are formatted too
    return true;
  }();
  (void)quiet;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The mode query alone: the reply is the input up to its first '>'.
  {
    auto wire = std::make_shared<Wire>(Wire{input});
    ProgrammerConnection conn;
    conn.opener = OpenerOn(wire);
    Check(conn.Connect("fuzz").has_value());
    const Result<TargetMode> mode = GetTargetMode(conn);
    const std::size_t end = input.find('>');
    if (end == std::string_view::npos) {
      Check(!mode && !mode.error().message.empty());
    } else {
      const std::string_view reply = input.substr(0, end + 1);
      const TargetMode expected = reply == "<!02>"   ? TargetMode::Frontend
                                  : reply == "<!FF>" ? TargetMode::Bootloader
                                                     : TargetMode::Offline;
      Check(mode && *mode == expected);
    }
  }

  // The port search over three candidates, then bootloader entry, all on one
  // stream of replies.
  auto wire = std::make_shared<Wire>(Wire{input});
  McuProgrammer prog;
  prog.Connection.opener = OpenerOn(wire);
  prog.services.progress = [](std::string_view) {};
  prog.services.sleep = [](std::chrono::milliseconds) {};
  const PortLister ports = [] {
    const std::string vid = UsbIdText(kTargetVendorId);
    const std::string pid = UsbIdText(kTargetProductId);
    return Result<std::vector<PortInfo>>(std::vector<PortInfo>{
        {.name = "a", .isUsb = true, .vendorId = vid, .productId = "0001", .serialNumber = "", .description = ""},
        {.name = "b", .isUsb = true, .vendorId = "1234", .productId = pid, .serialNumber = "", .description = ""},
        {.name = "c", .isUsb = true, .vendorId = vid, .productId = pid, .serialNumber = "", .description = ""}});
  };
  if (const Result<void> found = AutoConnect(prog.Connection, ports); !found) {
    Check(!found.error().message.empty());
    return 0;
  }
  Check(!prog.Connection.Portname.empty());
  if (const Result<void> entered = EnterBootloader(prog); !entered) Check(!entered.error().message.empty());
  return 0;
}
