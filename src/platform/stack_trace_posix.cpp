#include "platform/stack_trace.hpp"
namespace programmer {
// PLACEHOLDER: replaced by the real stack trace.
std::string CurrentStackTrace() { return {}; }
}  // namespace programmer
