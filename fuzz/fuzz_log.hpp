#pragma once
// Log set-up shared by the fuzz targets: every level on, lines dropped.

#include <chrono>
#include <string_view>

#include "core/log.hpp"

namespace programmer::fuzz {

inline void QuietLog() {
  static const bool installed = [] {
    SetLogHooks(LogHooks{
        [](std::string_view) {},
        [] { return std::chrono::system_clock::time_point{}; },
    });
    SetLogLevel(LogLevel::Trace);
    return true;
  }();
  (void)installed;
}

}  // namespace programmer::fuzz
