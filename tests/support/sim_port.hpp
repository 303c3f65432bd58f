#pragma once
// A serial port in memory that feeds the simulated target's in-process model:
// every write goes to the model, its replies wait for the next reads. A read
// with nothing to deliver fails at once with a Timeout (the link's bound,
// without the wait); once the model is unplugged, writes and reads fail as a
// vanished device does, and the port's name no longer opens.
//
//   SimPortBench sim(sim::TargetModel(config));
//   conn.opener = sim.Opener();
//   conn.Connect(SimPortBench::kPortName);
//
// Header-only: only test programs that link the simulator include it.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/serial_port.hpp"
#include "sim/target_model.hpp"

namespace programmer::testing {

class SimPort final : public SerialPort {
 public:
  explicit SimPort(std::shared_ptr<sim::TargetModel> model) : model_(std::move(model)) {}

  Result<void> Write(std::string_view bytes) override {
    if (closed_) return Fail("Bad file descriptor");
    if (model_->State().unplugged) return Fail("Input/output error");
    pending_ += model_->Receive(bytes);
    return {};
  }

  Result<std::size_t> Read(std::span<char> into, Deadline) override {
    if (closed_) return Fail("Bad file descriptor");
    if (pending_.empty()) {
      if (model_->State().unplugged) return Fail("Input/output error");
      return Fail("timeout", ErrorKind::Timeout);
    }
    const std::size_t n = std::min(pending_.size(), into.size());
    std::memcpy(into.data(), pending_.data(), n);
    pending_.erase(0, n);
    return n;
  }

  Result<void> Drain() override {
    if (closed_) return Fail("Bad file descriptor");
    if (model_->State().unplugged) return Fail("Input/output error", ErrorKind::Lost);
    return {};
  }

  Result<void> Close() override {
    closed_ = true;
    return {};
  }

 private:
  std::shared_ptr<sim::TargetModel> model_;
  std::string pending_;  // replies not yet read
  bool closed_ = false;
};

struct SimPortBench {
  static constexpr const char* kPortName = "ttyACM0";

  explicit SimPortBench(std::shared_ptr<sim::TargetModel> target) : model(std::move(target)) {}

  std::shared_ptr<sim::TargetModel> model;
  int opens = 0;

  SerialOpener Opener() {
    return [this](const std::string& name, const LineSettings&) -> Result<std::unique_ptr<SerialPort>> {
      if (name != kPortName || model->State().unplugged) return Fail("Serial port not found");
      ++opens;
      return std::unique_ptr<SerialPort>(std::make_unique<SimPort>(model));
    };
  }
};

}  // namespace programmer::testing
