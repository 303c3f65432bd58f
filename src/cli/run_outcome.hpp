#pragma once
// A run's outcome as a person needs it: what happened, why, and whether the
// amplifier may now be waiting in its bootloader (the one case where running
// again with -force is the way on). Made from what the front end saw, never
// from the console text.

#include <optional>
#include <string>
#include <vector>

#include "programmer/run_report.hpp"

namespace programmer {

enum class OutcomeKind {
  Success,
  Refused,  // stopped before the bootloader was asked for: nothing was written
  Failed,   // failed after the bootloader was asked for
  Lost,     // the amplifier's link went away
  Fault,    // an unexpected fault ended the run
};

enum class OutcomeReason {
  None,
  Package,
  Product,
  NotAnUpdate,
  BootloaderMode,
  Offline,
  NoAmplifier,  // no port answered as the amplifier
  PortFailed,   // a port that may be the amplifier's could not be opened
};

struct RunOutcome {
  OutcomeKind kind = OutcomeKind::Success;
  OutcomeReason reason = OutcomeReason::None;
  bool mayBeInBootloader = false;
  std::string message;    // what the console printed after "FAILED! "
  std::string portError;  // PortFailed: why the port did not open
  int status = 0;
  std::optional<PackageFacts> package;
  std::optional<TargetFacts> target;
};

// What the front end saw of one run.
struct RunFacts {
  int status = 0;
  bool connected = false;   // the search found the amplifier
  bool fault = false;       // the recovery handler caught a fault
  bool linkLost = false;    // a port failed because its device went away
  std::string failure;      // the run's error message
  std::vector<std::string> openFailures;  // ports that did not open, why
  RunReport report;
};

RunOutcome DescribeOutcome(const RunFacts& facts);

}  // namespace programmer
