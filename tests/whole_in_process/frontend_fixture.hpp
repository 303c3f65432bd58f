#pragma once
// Runs the front end in-process on a fake machine: a port list, in-memory
// ports (optionally backed by the simulated target's model), captured
// standard output and error, recorded pauses, and package files in a
// temporary folder of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/frontend.hpp"
#include "core/log.hpp"
#include "sim/make_package.hpp"
#include "sim/target_model.hpp"
#include "support/log_capture.hpp"
#include "support/memory_port.hpp"
#include "support/temp_folder.hpp"
#include "link/target_usb_id.hpp"

namespace programmer::testing {

inline PortInfo TargetPort(const std::string& name) {
  return PortInfo{.name = name, .isUsb = true, .vendorId = UsbIdText(kTargetVendorId),
                  .productId = UsbIdText(kTargetProductId), .serialNumber = "", .description = "target"};
}

inline PortInfo BuiltInPort(const std::string& name) {
  return PortInfo{.name = name, .isUsb = false, .vendorId = "", .productId = "", .serialNumber = "",
                  .description = "built-in"};
}

// An image of whole 256-byte rows with a recognisable pattern.
inline std::vector<std::uint8_t> Image(std::size_t rows) {
  std::vector<std::uint8_t> image(rows * 256);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

class FrontEndTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kProduct = 0x01010001;  // the model's default product

  // Runs Programmer with the words after its name.
  int Run(std::vector<std::string> words, const std::string& program = "Programmer") {
    words.insert(words.begin(), program);
    return RunFrontEnd(words, MakePlatform());
  }

  Platform MakePlatform() {
    return Platform{
        .listPorts = [this]() -> Result<std::vector<PortInfo>> {
          ++listCalls;
          if (listError) return Fail(*listError);
          return ports;
        },
        .openPort = bench.Opener(),
        .out = [this](std::string_view text) { out += text; },
        .err = [this](std::string_view text) { err += text; },
        .sleep = [this](std::chrono::milliseconds pause) { sleeps.push_back(pause); },
        .stackTrace = [] { return std::string("frame one\nframe two\n"); },
    };
  }

  // A target port whose device is the simulated target's model.
  std::shared_ptr<sim::TargetModel> AddModelTarget(const std::string& name, sim::FaultPlan faults = {}) {
    auto model = std::make_shared<sim::TargetModel>(sim::DeviceConfig{}, faults);
    ports.push_back(TargetPort(name));
    bench.Add(name)->onWrite = [model](MemoryPortState& state, const std::string& bytes) {
      state.Reply(model->Receive(bytes));
      if (model->State().unplugged) state.readFault = Error{"Input/output error", ErrorKind::Lost};
    };
    return model;
  }

  // A target port whose device answers the mode query with reply and nothing else.
  std::shared_ptr<MemoryPortState> AddModeOnlyTarget(const std::string& name, const std::string& reply) {
    ports.push_back(TargetPort(name));
    auto state = bench.Add(name);
    state->onWrite = [reply](MemoryPortState& s, const std::string& bytes) {
      if (bytes == "#") s.Reply(reply);
    };
    return state;
  }

  std::string WritePackage(const sim::PackageFields& fields, const sim::WriteOptions& options = {}) {
    return WriteFile(sim::WritePackage(fields, options));
  }

  std::string WriteFile(const std::vector<std::uint8_t>& bytes) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path path =
        packageFolder.path() / (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(files++) + ".pkg");
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  // The log lines written to standard error, without their time pair.
  std::vector<std::string> LogEntries() const {
    std::vector<std::string> entries;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
      const auto level = line.find(" level=");
      entries.push_back(line.rfind("time=\"", 0) == 0 && level != std::string::npos ? line.substr(level + 1)
                                                                                     : "not a log line: " + line);
    }
    return entries;
  }

  // The log's time comes from a fixed clock; level and hooks are put back afterwards.
  LogCapture capture{LogLevel::Info};

  std::vector<PortInfo> ports;
  std::optional<Error> listError;
  MemoryPortBench bench;
  int listCalls = 0;
  std::string out;
  std::string err;
  std::vector<std::chrono::milliseconds> sleeps;
  TempFolder packageFolder{"frontend"};  // the test's package files; removed with the test
  int files = 0;
};

}  // namespace programmer::testing
