/*
 * Builds log lines and hands them to a replaceable writer. The level and the hooks sit in one
 * process-wide state, made on first use. The printf forms and LogFatal end in LogMessage, which
 * drops disabled levels, asks the clock hook for the time, formats the line and calls the writer.
 */
#include "core/log.hpp"

#include <array>
#include <utility>

#include "core/local_time.hpp"
#include "core/std_streams.hpp"
#include "core/text.hpp"

namespace programmer {
namespace {

void DefaultWriter(std::string_view line) {
  // The static's initialiser prepares the console once, before the first line goes out.
  static const bool prepared = (PrepareStderrConsole(), true);
  (void)prepared;
  WriteStderr(line);
}

struct LogState {
  LogLevel level = LogLevel::Info;
  LogHooks hooks{DefaultWriter, [] { return std::chrono::system_clock::now(); }};
};

LogState& State() {
  static LogState state;
  return state;
}

[[gnu::format(printf, 2, 0)]] void LogV(LogLevel level, const char* format, std::va_list args) {
  // Checked before formatting, so a disabled message costs no formatting work.
  if (!LogEnabled(level)) return;
  LogMessage(level, FormatV(format, args));
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  static constexpr std::array<std::string_view, 7> kNames = {"panic", "fatal", "error", "warning",
                                                             "info",  "debug", "trace"};
  const auto index = static_cast<std::size_t>(level);
  // A negative level turns into a huge index, so it also ends up as "unknown".
  return index < kNames.size() ? kNames[index] : "unknown";
}

void SetLogLevel(LogLevel level) { State().level = level; }
LogLevel GetLogLevel() { return State().level; }
// Lower numbers are graver: at Info (4), Warning (3) passes and Debug (5) does not.
bool LogEnabled(LogLevel level) { return static_cast<int>(level) <= static_cast<int>(State().level); }

LogHooks SetLogHooks(LogHooks hooks) {
  LogHooks previous = State().hooks;
  // Calling an empty std::function throws, so an empty member must not replace a working hook.
  if (hooks.writer) State().hooks.writer = std::move(hooks.writer);
  if (hooks.clock) State().hooks.clock = std::move(hooks.clock);
  return previous;
}

std::string FormatLogLine(std::string_view time, LogLevel level, std::string_view message) {
  std::string line = "time=" + LogValue(time) + " level=" + LogValue(LogLevelName(level));
  if (!message.empty()) line += " msg=" + LogValue(message);
  line += '\n';
  return line;
}

void LogMessage(LogLevel level, std::string_view message) {
  if (!LogEnabled(level)) return;
  const auto& hooks = State().hooks;
  hooks.writer(FormatLogLine(FormatRfc3339(ToLocalTime(hooks.clock())), level, message));
}

void LogFatal(std::string_view message) { LogMessage(LogLevel::Fatal, message); }

// Only the variadic function itself can call va_start, so each name gets a whole body.
#define PG_DEFINE_LOGF(name, level)        \
  void name(const char* format, ...) {     \
    std::va_list args;                     \
    va_start(args, format);                \
    LogV(level, format, args);             \
    va_end(args);                          \
  }

PG_DEFINE_LOGF(LogErrorf, LogLevel::Error)
PG_DEFINE_LOGF(LogWarningf, LogLevel::Warning)
PG_DEFINE_LOGF(LogInfof, LogLevel::Info)
PG_DEFINE_LOGF(LogDebugf, LogLevel::Debug)
#undef PG_DEFINE_LOGF

}  // namespace programmer
