#pragma once
// Log set-up shared by the fuzz targets: lines are dropped, and a fatal
// message throws ProcessExit instead of ending the fuzzer's process.

#include <chrono>
#include <string_view>

#include "core/log.hpp"

namespace programmer::fuzz {

inline void QuietLogThatThrowsOnFatal() {
  static const bool installed = [] {
    SetLogHooks(LogHooks{
        [](std::string_view) {},
        [] { return std::chrono::system_clock::time_point{}; },
        [](int status) { throw ProcessExit{status}; },
    });
    SetLogLevel(LogLevel::Trace);
    return true;
  }();
  (void)installed;
}

}  // namespace programmer::fuzz
