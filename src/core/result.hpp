#pragma once
// Error values and results: every operation that can fail returns Result<T>.

#include <expected>
#include <string>
#include <utility>

namespace programmer {

enum class ErrorKind {
  Generic,  // a plain failure with a one-line message
  Timeout,  // a bounded wait for the target ran out
  Fatal,    // ends the run: the front end writes it as a fatal log line and returns status 1
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Generic;
};

template <class T>
using Result = std::expected<T, Error>;

// A new plain error with its own message.
inline std::unexpected<Error> Fail(std::string message, ErrorKind kind = ErrorKind::Generic) {
  return std::unexpected<Error>(Error{std::move(message), kind});
}

// Passes an existing error on unchanged.
inline std::unexpected<Error> Fail(const Error& error) { return std::unexpected<Error>(error); }

}  // namespace programmer
