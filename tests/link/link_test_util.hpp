#pragma once
// Small helpers shared by the link tests.

#include <string>
#include <string_view>

#include "core/text.hpp"

namespace programmer::testing {

// One captured log entry as LogCapture::Entries() gives it.
inline std::string Entry(std::string_view level, std::string_view message) {
  return "level=" + std::string(level) + " msg=" + LogValue(message);
}

}  // namespace programmer::testing
