#include "cli/frontend.hpp"

#include <span>

#include "cli/flags.hpp"
#include "cli/recovery.hpp"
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

// The log writes to the platform's standard error at the run's level while
// the run lasts; the previous writer and level come back afterwards.
class LogSession {
 public:
  explicit LogSession(const LogWriter& writer) : level_(GetLogLevel()), hooks_(SetLogHooks({writer, {}})) {}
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
// failure status at once skips the disconnect, as ending the process there
// would; every port is still closed when the last copy holding it goes. The
// port opened here is held by conn (and closed already if the run entered the
// bootloader); the one reopened after bootloader entry is held by Program's
// own copy of the connection and closes as Program returns.
int ConnectAndProgram(const std::string& filename, bool force, const Platform& platform) {
  ProgrammerConnection conn;
  conn.opener = platform.openPort;
  try {
    platform.out("Connecting...\n");
    if (!AutoConnect(conn, platform.listPorts)) {
      platform.out("FAILED! No targets detected");
      return kExitFailure;
    }
    platform.out("   - Connected to: " + conn.Portname + "\n");

    const McuProgrammer prog{conn, filename, ProgramServices{platform.out, platform.sleep, platform.rowsDone}};
    platform.out("Programming.");
    if (const Result<void> programmed = Program(prog, force); !programmed) {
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

  try {
    SetLogLevel(LevelFor(verbose, extraVerbose));
    if (parsed->size() != 1) {
      platform.out("Usage:\n");
      platform.out("Programmer <Firmware File>\n");
      if (windowClosesAtExit) platform.out("To program an amplifier, drag a firmware package file onto Programmer.exe.\n");
      return kExitUsage;
    }
    return ConnectAndProgram(parsed->front(), force, platform);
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
