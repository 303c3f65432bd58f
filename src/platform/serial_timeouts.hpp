#pragma once
// The bounded waits of the serial ports and their errors, worded alike on
// every platform. The link replaces the read's error with its own message for
// the user; a stalled write's error reaches the log as it is.

#include <chrono>

#include "core/result.hpp"

namespace programmer {

// How long a write may make no progress before it gives up.
inline constexpr std::chrono::milliseconds kWriteStallLimit{5000};

// A read whose deadline passed before a byte arrived.
inline Error ReadTimeoutError() { return Error{"Timeout: no data from the port", ErrorKind::Timeout}; }

// A write that made no progress for kWriteStallLimit.
inline Error WriteStallError() { return Error{"Timeout: the port took no data for 5 s", ErrorKind::Timeout}; }
static_assert(kWriteStallLimit == std::chrono::seconds(5), "WriteStallError names the limit");

}  // namespace programmer
