// Switching a running target from its application firmware into its bootloader.

#include "programmer/bootloader.hpp"

#include <chrono>
#include <string>

#include "core/log.hpp"
#include "link/target_mode.hpp"
#include "programmer/run_services.hpp"

namespace programmer {

namespace {

// The application firmware restarts into its bootloader on this request.
constexpr std::string_view kBootloaderRequest = "<WU1,2>";
// The restarted target presents the same port name again within this time.
constexpr std::chrono::milliseconds kRestartPause{2000};

// A failure here ends the run; like the run's other such failures it is
// logged at error level with the word FATAL.
Result<void> FailRun(const char* errorMessage) {
  LogErrorf("FATAL: %s", errorMessage);
  return Fail(errorMessage);
}

}  // namespace

Result<void> EnterBootloader(McuProgrammer& prog) {
  Result<TargetMode> mode = GetTargetMode(prog.Connection);
  if (!mode || *mode == TargetMode::Offline) {
    Report(prog.services, [](RunReporter& r) { r.Refused(Refusal::Offline); });
    if (!mode) return Fail(mode.error());
    return FailRun("Target is Offline.");
  }
  // From here on the amplifier runs its bootloader, or is about to.
  Report(prog.services, [](RunReporter& r) { r.Writing(); });

  if (*mode == TargetMode::Frontend) {
    const std::string port = prog.Connection.Portname;
    LogDebug("Trying to enter Bootloader.");
    // Neither result is examined: the mode query after the reopen decides.
    (void)prog.Connection.WriteSerial(kBootloaderRequest);
    (void)prog.Connection.Disconnect();
    Pause(prog.services, kRestartPause);
    if (Result<void> reopened = prog.Connection.Connect(port); !reopened) return reopened;
  }

  mode = GetTargetMode(prog.Connection);
  if (!mode) return Fail(mode.error());
  if (*mode == TargetMode::Offline) return FailRun("Target is offline.");
  if (*mode == TargetMode::Frontend) return FailRun("Cannot connect to Bootloader.");
  return {};
}

}  // namespace programmer
