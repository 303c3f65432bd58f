#pragma once
// A fresh simulated target served on a pseudo-terminal for one timed run, and
// the checks that the run did what the script says.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "command_script.hpp"
#include "sim/pty_host.hpp"

namespace bench {

class SimTarget {
 public:
  static std::expected<SimTarget, std::string> Start(const sim::DeviceConfig& device, sim::LinkTiming timing);

  std::string PortPath() const { return host_->SlavePath(); }
  sim::TargetModel& Model() const { return *model_; }

  // Empty when the target took exactly the script's commands (waiting a
  // bounded while for the last ones to be taken), else what differed.
  std::string CheckCommands(const Script& script) const;
  // Empty when the image sits in the flash and the finish command came.
  std::string CheckProgrammed(const std::vector<std::uint8_t>& image) const;

 private:
  std::shared_ptr<sim::TargetModel> model_;
  std::unique_ptr<sim::PtyHost> host_;
};

}  // namespace bench
