#pragma once
// The log's writer and level for the length of a run or a question of the
// page; the previous ones come back afterwards.

#include "core/log.hpp"

namespace programmer {

// The log writes to the given writer while the session lasts.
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

}  // namespace programmer
