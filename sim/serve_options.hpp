#pragma once
// The options of `programmer-sim serve`, parsed into what the target is, the
// faults it injects and how the pseudo-terminal serves it.
//
//   auto options = sim::ParseServeOptions({"--product", "Tessaro_QA604", "--identify", "dsp"});

#include "sim/expected.hpp"
#include <string>
#include <vector>

#include "sim/device_config.hpp"
#include "sim/faults.hpp"
#include "sim/link_pacer.hpp"

namespace sim {

struct ServeOptions {
  DeviceConfig device;
  FaultPlan faults;
  LinkTiming timing;
  std::string linkPath;
  std::string transcriptPath;
  bool replugAtRestart = false;
};

// Each option takes its value as the next word or after '='.
expected<ServeOptions, std::string> ParseServeOptions(const std::vector<std::string>& args);

// The help text of the serve command.
extern const char* const kServeUsage;

}  // namespace sim
