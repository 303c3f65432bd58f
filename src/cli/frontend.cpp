#include "cli/frontend.hpp"

#include <span>

#include "cli/flags.hpp"
#include "cli/recovery.hpp"
#include "core/log.hpp"
#include "link/programmer_connection.hpp"
#include "programmer/mcu_programmer.hpp"

namespace programmer {
namespace {

constexpr int kExitSuccess = 0;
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

[[noreturn]] void ThrowProcessExit(int status) { throw ProcessExit{status}; }

LogLevel LevelFor(bool verbose, bool extraVerbose) {
  if (extraVerbose) return LogLevel::Debug;
  return verbose ? LogLevel::Info : LogLevel::Error;
}

// The log writes to the platform's standard error at the run's level while
// the run lasts; the previous writer and level come back afterwards. With
// returnOnFatal, a fatal line returns its status through the front end
// instead of ending the process there.
class LogSession {
 public:
  LogSession(const LogWriter& writer, bool returnOnFatal)
      : level_(GetLogLevel()), hooks_(SetLogHooks({writer, {}, returnOnFatal ? ThrowProcessExit : LogExit()})) {}
  ~LogSession() {
    SetLogHooks(hooks_);
    SetLogLevel(level_);
  }
  LogSession(const LogSession&) = delete;
  LogSession& operator=(const LogSession&) = delete;

 private:
  LogLevel level_;
  LogHooks hooks_;
};

// Connect to the target, program it and report the outcome. Returning a
// failure status at once leaves conn open: the process is about to end and
// the system releases the port.
int ConnectAndProgram(const std::string& filename, bool force, const Platform& platform) {
  ProgrammerConnection conn;
  conn.opener = platform.openPort;
  try {
    platform.out("Connecting...\n");
    if (!conn.AutoConnect(platform.listPorts)) {
      platform.out("FAILED! No targets detected");
      return kExitFailure;
    }
    platform.out("   - Connected to: " + conn.Portname + "\n");

    const McuProgrammer prog{conn, filename, ProgramServices{platform.out, platform.sleep}};
    platform.out("Programming.");
    if (const Result<void> programmed = Program(prog, force); !programmed) {
      platform.out("\nFAILED! " + programmed.error().message + "\n");
      return kExitFailure;
    }
    platform.out("\nSUCCESS!\n");
  } catch (const ProcessExit&) {
    throw;  // a fatal log line ends the process at once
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
  const LogSession session(platform.err, windowClosesAtExit);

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

  try {
    SetLogLevel(LevelFor(verbose, extraVerbose));
    if (parsed->size() != 1) {
      platform.out("Usage:\n");
      platform.out("Programmer <Firmware File>\n");
      if (windowClosesAtExit) platform.out("To program an amplifier, drag a firmware package file onto Programmer.exe.\n");
      return kExitUsage;
    }
    return ConnectAndProgram(parsed->front(), force, platform);
  } catch (const ProcessExit& exit) {
    return exit.status;
  } catch (...) {
    const bool withTrace = verbose || extraVerbose;
    const std::string trace = withTrace && platform.stackTrace ? platform.stackTrace() : std::string();
    platform.out(FaultReport(HandledFaultText(), withTrace, trace));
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
