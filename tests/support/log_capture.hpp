#pragma once
// Captures the log's lines in a test, with a fixed clock. Restores the log
// when it goes out of scope.

#include <string>
#include <vector>

#include "core/log.hpp"

namespace programmer::testing {

class LogCapture {
 public:
  explicit LogCapture(LogLevel level = LogLevel::Trace);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Each line as written, line end included.
  const std::vector<std::string>& lines() const { return lines_; }
  // The lines without their time pair: "level=error msg=..." each.
  std::vector<std::string> Entries() const;
  std::string All() const;

 private:
  std::vector<std::string> lines_;
  LogHooks previous_;
  LogLevel previousLevel_;
};

}  // namespace programmer::testing
