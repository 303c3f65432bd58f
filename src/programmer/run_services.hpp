#pragma once
// The run's progress output and pauses, with the real console and clock when
// the caller supplies none.

#include <chrono>
#include <string_view>
#include <thread>

#include "core/std_streams.hpp"
#include "programmer/mcu_programmer.hpp"

namespace programmer {

inline void ShowProgress(const ProgramServices& services, std::string_view text) {
  if (services.progress) {
    services.progress(text);
  } else {
    WriteStdout(text);
  }
}

inline void Pause(const ProgramServices& services, std::chrono::milliseconds duration) {
  if (services.sleep) {
    services.sleep(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

}  // namespace programmer
