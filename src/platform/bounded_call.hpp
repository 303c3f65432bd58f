#pragma once
// A blocking system call that has no time limit of its own (tcdrain,
// FlushFileBuffers), run on a thread of its own so that the caller waits for
// it at most a given time.

#include <chrono>
#include <functional>
#include <optional>

namespace programmer {

// Runs call and waits at most limit for it to return its result. When the
// limit passes first, release() is called to make the call return (by
// discarding what it waits for), the call is left to end on its own, and the
// result is empty.
std::optional<int> RunBounded(std::function<int()> call, std::chrono::milliseconds limit,
                              const std::function<void()>& release);

}  // namespace programmer
