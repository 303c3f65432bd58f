// The whole front end in-process over the Win32 serial backend: a port list
// that presents the lane's COM port as the target's USB port, the real
// OpenSerialPort, real pauses.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cli/frontend.hpp"
#include "lane_env.hpp"
#include "link/target_usb_id.hpp"
#include "platform/stack_trace.hpp"
#include "platform/win32_text.hpp"

namespace programmer {
namespace {

class FrontEndOverComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = testing::LaneComPort();
    if (port_.empty()) GTEST_SKIP() << "runs in the COM-port lane (PG_COM_PORT)";
  }

  int Run(const std::string& package) {
    Platform platform;
    platform.listPorts = [this]() -> Result<std::vector<PortInfo>> {
      return std::vector<PortInfo>{
          PortInfo{"COM1", false, "", "", "", "Communications Port (COM1)"},
          PortInfo{port_, true, UsbIdText(kTargetVendorId), UsbIdText(kTargetProductId), "0001", "USB Serial Device (" + port_ + ")"},
      };
    };
    platform.openPort = OpenSerialPort;
    platform.out = [this](std::string_view bytes) { out_ += bytes; };
    platform.err = [this](std::string_view bytes) { err_ += bytes; };
    platform.sleep = [](std::chrono::milliseconds pause) { Sleep(static_cast<DWORD>(pause.count())); };
    platform.stackTrace = CurrentStackTrace;
    return RunFrontEnd({"Programmer", package}, platform);
  }

  // A run with a fresh one-row package; took_ is how long it lasted.
  int RunOneRowPackage() {
    const std::string package = testing::WriteOneRowPackage();
    EXPECT_FALSE(package.empty());
    const auto start = std::chrono::steady_clock::now();
    const int status = Run(package);
    took_ = std::chrono::steady_clock::now() - start;
    DeleteFileW(Utf8ToWide(package).c_str());
    return status;
  }

  std::string port_;
  std::string out_;
  std::string err_;
  std::chrono::steady_clock::duration took_{};
};

TEST_F(FrontEndOverComPort, ProgramsOneRow) {
  EXPECT_EQ(RunOneRowPackage(), 0) << err_;
  EXPECT_EQ(out_, "Connecting...\n   - Connected to: " + port_ + "\nProgramming.....\nSUCCESS!\n");
  EXPECT_EQ(err_, "");  // error level: nothing went wrong
  // The bootloader entry's 2 s pause, the page-clear pauses, and little else.
  EXPECT_GE(took_, std::chrono::milliseconds(2500));
  EXPECT_LT(took_, std::chrono::seconds(20));
}

// Target set-up: unplugged while the row is written. The run ends with its
// failure line, logged errors and status -1 instead of hanging.
TEST_F(FrontEndOverComPort, UnplugDuringTheRowFails) {
  EXPECT_EQ(RunOneRowPackage(), -1);
  const std::string head = "Connecting...\n   - Connected to: " + port_ + "\nProgramming.";
  EXPECT_EQ(out_.substr(0, head.size()), head);
  EXPECT_NE(out_.find("\nFAILED! "), std::string::npos) << out_;
  EXPECT_EQ(out_.back(), '\n');
  EXPECT_NE(err_.find("level=error"), std::string::npos) << err_;
  EXPECT_LT(took_, std::chrono::seconds(20));
}

}  // namespace
}  // namespace programmer
