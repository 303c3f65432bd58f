#pragma once
// Unbuffered, byte-exact writes to the process's standard streams, so that
// console lines and log lines appear in the order of the calls.

#include <string_view>

namespace programmer {

void WriteStdout(std::string_view bytes);
void WriteStderr(std::string_view bytes);

// When standard error is a console, switches on its processing of terminal
// control sequences (a no-op where consoles always do this).
void PrepareStderrConsole();

}  // namespace programmer
