// The web page's entry points: the same front end as the command-line tool,
// on the web platform (serial ports, package file, SHA-256 and stack trace of
// src/platform/*_web.cpp), with its console lines, log lines and progress
// going to the page.

#include <emscripten.h>

#include <string>
#include <vector>

#include "cli/frontend.hpp"
#include "link/target_usb_id.hpp"
#include "platform/stack_trace.hpp"

namespace programmer {
namespace {

EM_JS(void, PageOut, (const char* text, int size), { Module.pageSink.out(UTF8ToString(text, size)); });
EM_JS(void, PageLog, (const char* text, int size), { Module.pageSink.log(UTF8ToString(text, size)); });
EM_JS(void, PageRows, (int rowsDone, int rows), { Module.pageSink.rows(rowsDone, rows); });

Platform WebPlatform() {
  return Platform{
      .listPorts = ListSerialPorts,
      .openPort = OpenSerialPort,
      .out = [](std::string_view text) { PageOut(text.data(), static_cast<int>(text.size())); },
      .err = [](std::string_view text) { PageLog(text.data(), static_cast<int>(text.size())); },
      // The browser's timer, with the page alive meanwhile (Asyncify).
      .sleep = [](std::chrono::milliseconds duration) { emscripten_sleep(static_cast<unsigned>(duration.count())); },
      .stackTrace = CurrentStackTrace,
      .rowsDone = [](int rowsDone, int rows) { PageRows(rowsDone, rows); },
  };
}

}  // namespace
}  // namespace programmer

extern "C" {

// Runs the tool on the package that the page's file source serves under
// that name, with the options as on the command line ("-force", "-v",
// "-vv"), and returns its exit status.
EMSCRIPTEN_KEEPALIVE int pg_run(const char* package, int force, int verbosity) {
  std::vector<std::string> args{"Programmer"};
  if (force != 0) args.emplace_back("-force");
  if (verbosity == 1) args.emplace_back("-v");
  if (verbosity >= 2) args.emplace_back("-vv");
  // A file's name is never an option, whatever its first character.
  args.emplace_back("--");
  args.emplace_back(package);
  return programmer::RunFrontEnd(args, programmer::WebPlatform());
}

// The build's version, as the release artifacts carry it.
EMSCRIPTEN_KEEPALIVE const char* pg_version() { return PG_VERSION_TEXT; }

// The target's USB vendor id: the page asks the browser for ports with it.
EMSCRIPTEN_KEEPALIVE int pg_target_vendor_id() { return static_cast<int>(programmer::kTargetVendorId); }

}  // extern "C"
