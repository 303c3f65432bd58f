#pragma once
// The recovery handler's report of a fault: an exception that escaped the run.

#include <string>

namespace programmer {

// The text of the exception being handled: an error value's message, an
// exception's what(), a thrown text itself. Call it only inside a catch block.
std::string HandledFaultText();

// What the handler prints on standard output: the fault's text and a line end,
// then, when asked for, "stacktrace from panic: ", a line end, the trace and a line end.
std::string FaultReport(const std::string& faultText, bool withTrace, const std::string& trace);

}  // namespace programmer
