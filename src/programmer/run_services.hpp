#pragma once
// The run's progress output and pauses, through the caller's services. Both
// are required: the front end gives the real console and clock
// (cli/real_platform_*.cpp), a test its own; a missing one is a programming
// error that throws rather than fall back to the real console or a real sleep.

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "programmer/run_report.hpp"

namespace programmer {

// What a run needs besides the link: where the progress dots go and how it pauses.
// rowsDone, where given, hears the number of rows verified so far and the
// number in all (the web page's progress bar); the console has only the dots.
struct ProgramServices {
  std::function<void(std::string_view)> progress;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void(int rowsDone, int rows)> rowsDone = {};
  // Where given, hears what the run learns and how far it got (run_report.hpp).
  std::shared_ptr<RunReporter> reporter = {};
};

// The run's report, where someone collects it.
template <class Note>
void Report(const ProgramServices& services, Note note) {
  if (services.reporter) note(*services.reporter);
}

inline void ShowProgress(const ProgramServices& services, std::string_view text) {
  if (!services.progress) throw std::logic_error("ProgramServices.progress is not set");
  services.progress(text);
}

inline void Pause(const ProgramServices& services, std::chrono::milliseconds duration) {
  if (!services.sleep) throw std::logic_error("ProgramServices.sleep is not set");
  services.sleep(duration);
}

}  // namespace programmer
