#pragma once
// Waiting for a state that another thread or process brings about: polled,
// bounded, and a failure that names what never happened.

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

namespace programmer::testing {

// Checks `condition` every 5 ms until it holds or `limit` has passed.
template <class Condition>
::testing::AssertionResult WaitUntil(Condition condition, std::chrono::milliseconds limit, std::string_view what) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return ::testing::AssertionFailure() << what << ": not within " << limit.count() << " ms";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return ::testing::AssertionSuccess();
}

}  // namespace programmer::testing
