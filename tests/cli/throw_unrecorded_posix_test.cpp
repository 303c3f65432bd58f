// When the wrapped throw cannot find the runtime's own throw function it
// throws through the unwinder itself: the exception must still reach its
// handler whole, and be destroyed and freed exactly once.

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/stack_trace_posix.hpp"

namespace programmer::testing {
namespace {

struct Counted {
  static inline int alive = 0;
  std::string text;
  explicit Counted(std::string value) : text(std::move(value)) { ++alive; }
  Counted(const Counted& other) : text(other.text) { ++alive; }
  ~Counted() { --alive; }
};

template <class T>
[[noreturn]] void ThrowWithoutTheRuntime(const T& value) {
  void* const object = abi::__cxa_allocate_exception(sizeof(T));
  new (object) T(value);
  ThrowUnrecorded(object, const_cast<std::type_info*>(&typeid(T)),
                  [](void* thrown) { static_cast<T*>(thrown)->~T(); });
}

TEST(ThrowUnrecorded, ReachesTheHandlerAndIsDestroyedOnce) {
  {
    bool caught = false;
    try {
      ThrowWithoutTheRuntime(Counted("unrecorded"));
    } catch (const Counted& thrown) {
      caught = true;
      EXPECT_EQ(thrown.text, "unrecorded");
      EXPECT_EQ(Counted::alive, 1);
      EXPECT_EQ(std::uncaught_exceptions(), 0);  // counted while in flight, no longer once caught
    }
    EXPECT_TRUE(caught);
  }
  EXPECT_EQ(Counted::alive, 0);
}

TEST(ThrowUnrecorded, IsCaughtAsItsBaseAndCanBeRethrown) {
  std::string text;
  try {
    try {
      ThrowWithoutTheRuntime(std::out_of_range("index 7"));
    } catch (const std::exception&) {
      throw;
    }
  } catch (const std::out_of_range& thrown) {
    text = thrown.what();
  }
  EXPECT_EQ(text, "index 7");
}

TEST(ThrowUnrecorded, ACatchWhileUnwindingSeesItInFlight) {
  struct Watcher {
    int* seen;
    ~Watcher() { *seen = std::uncaught_exceptions(); }
  };
  int seen = -1;
  try {
    const Watcher watcher{&seen};
    ThrowWithoutTheRuntime(42);
  } catch (int value) {
    EXPECT_EQ(value, 42);
  }
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace programmer::testing
