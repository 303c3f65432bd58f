/*
 * Turns the exception in flight into text and lays out the report printed for it.
 */
#include "cli/recovery.hpp"

#include <exception>

#include "core/result.hpp"

namespace programmer {

std::string HandledFaultText() {
  try {
    // Rethrows the exception being handled so the clauses below can sort it by type; with none
    // being handled, this ends the program through std::terminate.
    throw;
  } catch (const Error& error) {
    return error.message;
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (const std::string& text) {
    return text;
  } catch (const char* text) {
    return text != nullptr ? text : "";
  } catch (...) {
    return "unknown fault";
  }
}

std::string FaultReport(const std::string& faultText, bool withTrace, const std::string& trace) {
  std::string report = faultText + "\n";
  if (withTrace) report += "stacktrace from panic: \n" + trace + "\n";
  return report;
}

}  // namespace programmer
