#pragma once
// The chain of calls of the running thread, as text, one frame per line.

#include <string>

namespace programmer {

std::string CurrentStackTrace();

}  // namespace programmer
