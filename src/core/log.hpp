#pragma once
// The process-wide log: one line per message on standard error, in the form
//   time="2026-12-15T04:22:44+01:00" level=info msg="Trying: COM3"
// Levels filter by number. Writing a fatal line does not end the process:
// the front end writes it and then returns its exit status.

#include <chrono>
#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/format.hpp"
#include "core/result.hpp"

namespace programmer {

enum class LogLevel : int { Panic = 0, Fatal = 1, Error = 2, Warning = 3, Info = 4, Debug = 5, Trace = 6 };

std::string_view LogLevelName(LogLevel level);

void SetLogLevel(LogLevel level);
LogLevel GetLogLevel();
bool LogEnabled(LogLevel level);

// The replaceable parts: where lines go and what time it is. The defaults
// write to standard error and use the local clock.
using LogWriter = std::function<void(std::string_view line)>;
using LogClock = std::function<std::chrono::system_clock::time_point()>;

struct LogHooks {
  LogWriter writer;
  LogClock clock;
};

// Installs new hooks; an empty member keeps the hook in place (the default
// only if none was installed before). Returns the previous hooks so that
// tests can put them back.
LogHooks SetLogHooks(LogHooks hooks);

// The whole line for one message, line end included; the msg pair is left out
// when the message is empty.
std::string FormatLogLine(std::string_view time, LogLevel level, std::string_view message);

// Writes one message at the level when the level is enabled.
void LogMessage(LogLevel level, std::string_view message);

// Writes the message at fatal level. Only the front end calls it, for an
// error of kind Fatal, right before it returns status 1.
void LogFatal(std::string_view message);

// --- joining of operands, for log calls without placeholders ---------------
// Text operands are written as they are; a blank goes between two neighbouring
// operands only when neither of them is text.

template <class T>
concept TextOperand = std::convertible_to<const T&, std::string_view>;

inline std::string OperandText(std::string_view text) { return std::string(text); }
inline std::string OperandText(const Error& error) { return error.message; }
inline std::string OperandText(bool value) { return value ? "true" : "false"; }
template <std::integral T>
std::string OperandText(T value) {
  return std::to_string(value);
}

template <class... Args>
std::string JoinOperands(const Args&... args) {
  std::string out;
  bool previousIsText = true;
  bool first = true;
  [[maybe_unused]] const auto append = [&]<class T>(const T& arg) {
    constexpr bool isText = TextOperand<T>;
    if (!first && !isText && !previousIsText) out += ' ';
    if constexpr (isText) {
      out += std::string_view(arg);
    } else {
      out += OperandText(arg);
    }
    previousIsText = isText;
    first = false;
  };
  (append(args), ...);
  return out;
}

template <class... Args>
void LogError(const Args&... args) {
  if (LogEnabled(LogLevel::Error)) LogMessage(LogLevel::Error, JoinOperands(args...));
}
template <class... Args>
void LogWarning(const Args&... args) {
  if (LogEnabled(LogLevel::Warning)) LogMessage(LogLevel::Warning, JoinOperands(args...));
}
template <class... Args>
void LogInfo(const Args&... args) {
  if (LogEnabled(LogLevel::Info)) LogMessage(LogLevel::Info, JoinOperands(args...));
}
template <class... Args>
void LogDebug(const Args&... args) {
  if (LogEnabled(LogLevel::Debug)) LogMessage(LogLevel::Debug, JoinOperands(args...));
}

// Placeholder forms; the format is checked by the compiler.
[[gnu::format(printf, 1, 2)]] void LogErrorf(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void LogWarningf(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void LogInfof(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void LogDebugf(const char* format, ...);

}  // namespace programmer
