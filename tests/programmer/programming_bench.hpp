#pragma once
// A programming run's surroundings in memory: one port with a scripted target,
// a connection open on it, and the run's services recording the progress
// output and the pauses instead of printing and sleeping.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "programmer/mcu_programmer.hpp"
#include "scripted_target.hpp"
#include "support/memory_port.hpp"

namespace programmer::testing {

struct RecordedPause {
  std::chrono::milliseconds duration;
  std::size_t writesBefore;  // commands sent before the pause
  bool portClosed;           // the port's state during the pause
};

struct ProgrammingBench {
  static constexpr const char* kPortName = "ttyACM0";

  MemoryPortBench ports;
  std::shared_ptr<MemoryPortState> port = ports.Add(kPortName);
  ScriptedTarget target;
  std::string progress;
  std::vector<RecordedPause> pauses;
  // Runs at each pause, after it is recorded.
  std::function<void()> onPause;

  ProgrammingBench() { target.Attach(port); }

  // A run record whose connection is open on the port.
  McuProgrammer Programmer(std::string filename = {}) {
    McuProgrammer prog;
    prog.Connection.opener = ports.Opener();
    if (!prog.Connection.Connect(kPortName)) throw std::runtime_error("the bench's port did not open");
    prog.Filename = std::move(filename);
    prog.services.progress = [this](std::string_view text) { progress += text; };
    prog.services.sleep = [this](std::chrono::milliseconds duration) {
      pauses.push_back({duration, port->writes.size(), port->closed});
      if (onPause) onPause();
    };
    return prog;
  }

  // The commands sent from the index on.
  std::vector<std::string> SentFrom(std::size_t first) const {
    if (first >= port->writes.size()) return {};
    return {port->writes.begin() + static_cast<std::ptrdiff_t>(first), port->writes.end()};
  }
};

}  // namespace programmer::testing
