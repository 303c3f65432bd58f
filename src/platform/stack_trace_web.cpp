// The chain of calls in a browser, as the JavaScript engine reports it.

#include <emscripten.h>

#include <string>

#include "platform/stack_trace.hpp"

namespace programmer {

std::string CurrentStackTrace() {
  constexpr int kFlags = EM_LOG_C_STACK | EM_LOG_NO_PATHS;
  const int size = emscripten_get_callstack(kFlags, nullptr, 0);
  if (size <= 0) return std::string();
  std::string trace(static_cast<std::size_t>(size), '\0');
  emscripten_get_callstack(kFlags, trace.data(), size);
  trace.resize(trace.find('\0') == std::string::npos ? trace.size() : trace.find('\0'));
  return trace;
}

}  // namespace programmer
