#pragma once
// The chain of calls of the running thread, as text, innermost call first.

#include <string>

namespace programmer {

// Called inside a catch block, the chain at the throw of the exception being
// handled where the platform records throws; otherwise the chain of the caller.
std::string CurrentStackTrace();

}  // namespace programmer
