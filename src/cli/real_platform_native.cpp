/*
 * Binds the front end's hooks to the real serial ports, standard streams, clock and console
 * window.
 */
#include <thread>

#include "cli/frontend.hpp"
#include "core/std_streams.hpp"
#include "platform/console_window.hpp"
#include "platform/stack_trace.hpp"

namespace programmer {

Platform RealPlatform() {
  // The initializers must keep the order of the struct's members. Rows, report and outcome stay
  // empty, so a native run tells its progress and result on the console only.
  return Platform{
      .listPorts = ListSerialPorts,
      .openPort = OpenSerialPort,
      .out = WriteStdout,
      .err =
          [](std::string_view bytes) {
            // The log's lines come here: prepare a console before the first of them.
            static const bool prepared = (PrepareStderrConsole(), true);
            (void)prepared;
            WriteStderr(bytes);
          },
      .sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
      .stackTrace = CurrentStackTrace,
      .windowClosesAtExit = [] { return WindowClosesWithProcess(ReadConsoleFacts()); },
      .waitForEnter = WaitForEnter,
  };
}

}  // namespace programmer
