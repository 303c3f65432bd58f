#pragma once
// The command-line front end: options, log level, the run sequence, the
// console lines and the exit status.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_outcome.hpp"
#include "platform/port_list.hpp"
#include "platform/serial_port.hpp"
#include "programmer/run_report.hpp"

namespace programmer {

// Everything the front end takes from the machine, so that a whole run can be
// driven in-process by tests.
struct Platform {
  PortLister listPorts;
  SerialOpener openPort;
  std::function<void(std::string_view)> out;  // standard output, unbuffered
  std::function<void(std::string_view)> err;  // standard error, unbuffered
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::string()> stackTrace;
  // True when the console window closes as the process ends (a program
  // started from Explorer); the run then ends with a prompt and waitForEnter.
  // Empty: never.
  std::function<bool()> windowClosesAtExit = {};
  std::function<void()> waitForEnter = {};
  // Hears the rows verified so far and the rows in all (a progress bar).
  // Empty: the console's dots only.
  std::function<void(int rowsDone, int rows)> rowsDone = {};
  // Where given, hear what the run learns as it goes and, once, its outcome
  // (the web page explains both to a person). Empty: the console only.
  std::function<void(const RunReport&)> report = {};
  std::function<void(const RunOutcome&)> outcome = {};
};

// The real machine's platform.
Platform RealPlatform();

// Runs the program with its command line (args[0] is the program's name) and
// returns the process's exit status.
int RunFrontEnd(const std::vector<std::string>& args, const Platform& platform);

}  // namespace programmer
