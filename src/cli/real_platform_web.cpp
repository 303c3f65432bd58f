// The browser's Platform: the web platform's ports (platform/*_web.cpp), the
// browser's timer, and the page sink (Module.pageSink, web/site/app.js) for
// the console text, the log lines, the rows done and the run's structured
// events, from which the page tells a person what happened.

#include <emscripten.h>

#include <string>

#include "cli/frontend.hpp"
#include "cli/page_json.hpp"
#include "link/returned_port.hpp"
#include "platform/serial_web.hpp"
#include "platform/stack_trace.hpp"

namespace programmer {
namespace {

EM_JS(void, PageOut, (const char* text, int size), { Module.pageSink.out(UTF8ToString(text, size)); });
EM_JS(void, PageLog, (const char* text, int size), { Module.pageSink.log(UTF8ToString(text, size)); });
EM_JS(void, PageRows, (int rowsDone, int rows), { Module.pageSink.rows(rowsDone, rows); });
EM_JS(void, PageEvent, (const char* json), { Module.pageSink.event(JSON.parse(UTF8ToString(json))); });

}  // namespace

Platform RealPlatform() {
  return Platform{
      .listPorts = ListSerialPorts,
      // The amplifier comes back from its restart as a new port: the link's
      // rule tells which one it is.
      .openPort = [](const std::string& name,
                     const LineSettings& settings) { return OpenWebSerialPort(name, settings, ChooseReturnedPort); },
      .out = [](std::string_view text) { PageOut(text.data(), static_cast<int>(text.size())); },
      .err = [](std::string_view text) { PageLog(text.data(), static_cast<int>(text.size())); },
      // The browser's timer, with the page alive meanwhile (Asyncify).
      .sleep = [](std::chrono::milliseconds duration) { emscripten_sleep(static_cast<unsigned>(duration.count())); },
      .stackTrace = CurrentStackTrace,
      .rowsDone = [](int rowsDone, int rows) { PageRows(rowsDone, rows); },
      .report = [](const RunReport& report) { PageEvent(ReportEventJson(report).c_str()); },
      .outcome = [](const RunOutcome& outcome) { PageEvent(OutcomeJson(outcome).c_str()); },
  };
}

}  // namespace programmer
