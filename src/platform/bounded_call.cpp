#include "platform/bounded_call.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace programmer {

namespace {

// Shared with the thread, which may outlive the caller's wait.
struct CallState {
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<int> result;
};

constexpr std::chrono::milliseconds kReleaseGrace{1000};

}  // namespace

std::optional<int> RunBounded(std::function<int()> call, std::chrono::milliseconds limit,
                              const std::function<void()>& release) {
  auto state = std::make_shared<CallState>();
  std::thread([state, call = std::move(call)] {
    const int result = call();
    const std::lock_guard lock(state->mutex);
    state->result = result;
    state->ended.notify_all();
  }).detach();

  std::unique_lock lock(state->mutex);
  if (state->ended.wait_for(lock, limit, [&] { return state->result.has_value(); })) return state->result;
  lock.unlock();
  if (release) release();
  // Gives the released call a moment to end, so that it rarely outlives the caller's port.
  lock.lock();
  (void)state->ended.wait_for(lock, kReleaseGrace, [&] { return state->result.has_value(); });
  return std::nullopt;
}

}  // namespace programmer
