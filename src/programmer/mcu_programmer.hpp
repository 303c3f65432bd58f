#pragma once
// One programming run: bootloader entry, clears, the row loop, protect, finish.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "link/programmer_connection.hpp"

namespace programmer {

// What a run needs besides the link: where the progress dots go and how it
// pauses. Both are required; there is no default to the real console or clock.
// rowsDone, where given, hears the number of rows verified so far and the
// number in all (the web page's progress bar); the console has only the dots.
struct ProgramServices {
  std::function<void(std::string_view)> progress;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void(int rowsDone, int rows)> rowsDone = {};
};

struct McuProgrammer {
  ProgrammerConnection Connection;
  std::string Filename;
  ProgramServices services;
};

// The whole update; works on its own copy of prog, so the port it reopens
// after bootloader entry belongs to that copy and closes as it returns. A
// file that is no gzip file at all fails with an error of kind Fatal before
// anything is sent.
Result<void> Program(McuProgrammer prog, bool force);

}  // namespace programmer
