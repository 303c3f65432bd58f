#include "cli/frontend.hpp"

#include <span>

#include "cli/flags.hpp"
#include "cli/log_session.hpp"
#include "cli/recovery.hpp"
#include "cli/watched_port.hpp"
#include "core/log.hpp"
#include "link/auto_connect.hpp"
#include "link/programmer_connection.hpp"
#include "programmer/mcu_programmer.hpp"

namespace programmer {
namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFatal = 1;     // after the fatal log line: the file is not a gzip file at all
constexpr int kExitUsage = 2;     // not exactly one package path: nothing was done
constexpr int kExitFailure = -1;  // no target, a failed run, or a fault

enum FlagIndex : std::size_t { kForce, kVerbose, kExtraVerbose };

std::vector<BoolFlag> DefineFlags() {
  return {
      {"force", "Force update - skips validation and could brick the device"},
      {"v", "Verbose"},
      {"vv", "Extra Verbose"},
  };
}

LogLevel LevelFor(bool verbose, bool extraVerbose) {
  if (extraVerbose) return LogLevel::Debug;
  return verbose ? LogLevel::Info : LogLevel::Error;
}

// What the front end keeps of a run for its outcome, where the platform
// listens for one; without a listener nothing is watched.
struct RunLedger {
  std::shared_ptr<RunReporter> reporter;
  std::shared_ptr<PortWatch> watch;
  bool connected = false;
  std::string failure;

  explicit RunLedger(const Platform& platform) {
    if (!platform.outcome && !platform.report) return;
    reporter = std::make_shared<RunReporter>(platform.report);
    watch = std::make_shared<PortWatch>();
  }

  void Tell(const Platform& platform, int status, bool fault) const {
    if (!platform.outcome) return;
    RunFacts facts;
    facts.status = status;
    facts.connected = connected;
    facts.fault = fault;
    facts.failure = failure;
    facts.linkLost = watch->lost;
    facts.openFailures = watch->openFailures;
    facts.report = reporter->Report();
    platform.outcome(DescribeOutcome(facts));
  }
};

// Connect to the target, program it and report the outcome. Returning a
// failure status at once skips the disconnect, as ending the process there
// would; every port is still closed when the last copy holding it goes. The
// port opened here is held by conn (and closed already if the run entered the
// bootloader); the one reopened after bootloader entry is held by Program's
// own copy of the connection and closes as Program returns.
int ConnectAndProgram(const std::string& filename, bool force, const Platform& platform, RunLedger& ledger) {
  ProgrammerConnection conn;
  conn.opener = ledger.watch ? WatchedOpener(platform.openPort, ledger.watch) : platform.openPort;
  try {
    platform.out("Connecting...\n");
    if (!AutoConnect(conn, platform.listPorts)) {
      ledger.failure = "No targets detected";
      platform.out("FAILED! No targets detected");
      return kExitFailure;
    }
    ledger.connected = true;
    platform.out("   - Connected to: " + conn.Portname + "\n");

    const McuProgrammer prog{conn, filename,
                             ProgramServices{platform.out, platform.sleep, platform.rowsDone, ledger.reporter}};
    platform.out("Programming.");
    if (const Result<void> programmed = Program(prog, force); !programmed) {
      ledger.failure = programmed.error().message;
      if (programmed.error().kind == ErrorKind::Fatal) {
        LogFatal(programmed.error().message);
        return kExitFatal;
      }
      platform.out("\nFAILED! " + programmed.error().message + "\n");
      return kExitFailure;
    }
    platform.out("\nSUCCESS!\n");
  } catch (...) {
    (void)conn.Disconnect();
    throw;
  }
  (void)conn.Disconnect();
  return kExitSuccess;
}

// The whole run from the command line to the exit status. In a window that
// closes at exit, the usage also says how a package gets there.
int RunCommandLine(const std::vector<std::string>& args, const Platform& platform, bool windowClosesAtExit) {
  const LogSession session(platform.err);

  std::vector<BoolFlag> flags = DefineFlags();
  const std::string program = args.empty() ? std::string() : args.front();
  const std::span<const std::string> words = args.empty() ? std::span<const std::string>() : std::span(args).subspan(1);
  const FlagResult parsed = ParseFlags(flags, words, program);
  if (!parsed) {
    platform.err(parsed.error().output);
    return parsed.error().status;
  }
  const bool force = flags[kForce].value;
  const bool verbose = flags[kVerbose].value;
  const bool extraVerbose = flags[kExtraVerbose].value;

  RunLedger ledger(platform);
  try {
    SetLogLevel(LevelFor(verbose, extraVerbose));
    if (parsed->size() != 1) {
      platform.out("Usage:\n");
      platform.out("Programmer <Firmware File>\n");
      if (windowClosesAtExit) platform.out("To program an amplifier, drag a firmware package file onto Programmer.exe.\n");
      return kExitUsage;
    }
    const int status = ConnectAndProgram(parsed->front(), force, platform, ledger);
    ledger.Tell(platform, status, false);
    return status;
  } catch (...) {
    const bool withTrace = verbose || extraVerbose;
    const std::string trace = withTrace && platform.stackTrace ? platform.stackTrace() : std::string();
    const std::string fault = HandledFaultText();
    platform.out(FaultReport(fault, withTrace, trace));
    ledger.failure = fault;
    ledger.Tell(platform, kExitFailure, true);
    return kExitFailure;
  }
}

}  // namespace

int RunFrontEnd(const std::vector<std::string>& args, const Platform& platform) {
  // In a window that would vanish with the outcome, standard output is
  // watched so that the prompt starts on a line of its own after a blank one.
  const bool windowClosesAtExit = platform.windowClosesAtExit && platform.windowClosesAtExit();
  bool lineOpen = false;
  Platform watched = platform;
  if (windowClosesAtExit) {
    watched.out = [&](std::string_view text) {
      if (!text.empty()) lineOpen = text.back() != '\n';
      platform.out(text);
    };
  }
  const int status = RunCommandLine(args, watched, windowClosesAtExit);
  if (windowClosesAtExit) {
    platform.out(lineOpen ? "\n\nPress Enter to close this window." : "\nPress Enter to close this window.");
    if (platform.waitForEnter) platform.waitForEnter();
  }
  return status;
}

}  // namespace programmer
