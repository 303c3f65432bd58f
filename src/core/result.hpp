#pragma once
// Error values and results: every operation that can fail returns Result<T>.

#include <string>
#include <utility>
#include <version>

// std::expected where the C++ library has it; the WebAssembly build's libc++
// has not, and takes the same interface from tl::expected.
#if defined(__cpp_lib_expected)
#include <expected>
namespace programmer {
using std::expected;
using std::unexpected;
}  // namespace programmer
#else
#include <tl/expected.hpp>
namespace programmer {
using tl::expected;
using tl::unexpected;
}  // namespace programmer
#endif

namespace programmer {

enum class ErrorKind {
  Generic,  // a plain failure with a one-line message
  Timeout,  // a bounded wait for the target ran out
  Fatal,    // ends the run: the front end writes it as a fatal log line and returns status 1
  Lost,     // the device went away: its port was closed under the caller
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Generic;
};

template <class T>
using Result = expected<T, Error>;

// A new plain error with its own message.
inline unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::Generic) {
  return unexpected<Error>(Error{std::move(message), kind});
}

// Passes an existing error on unchanged.
inline unexpected<Error> Fail(const Error& error) { return unexpected<Error>(error); }

}  // namespace programmer
