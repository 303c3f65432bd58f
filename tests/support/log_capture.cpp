#include "support/log_capture.hpp"

namespace programmer::testing {

LogCapture::LogCapture(LogLevel level) : previousLevel_(GetLogLevel()) {
  previous_ = SetLogHooks(LogHooks{
      [this](std::string_view line) { lines_.emplace_back(line); },
      [] { return std::chrono::system_clock::time_point{}; },
  });
  SetLogLevel(level);
}

LogCapture::~LogCapture() {
  SetLogHooks(previous_);
  SetLogLevel(previousLevel_);
}

std::vector<std::string> LogCapture::Entries() const {
  std::vector<std::string> entries;
  for (const auto& line : lines_) {
    std::string entry = line;
    const auto levelAt = entry.find(" level=");
    if (levelAt != std::string::npos) entry = entry.substr(levelAt + 1);
    if (!entry.empty() && entry.back() == '\n') entry.pop_back();
    entries.push_back(entry);
  }
  return entries;
}

std::string LogCapture::All() const {
  std::string all;
  for (const auto& line : lines_) all += line;
  return all;
}

}  // namespace programmer::testing
