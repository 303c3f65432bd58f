#pragma once
// std::expected where the C++ library has it; the WebAssembly build's libc++
// has not, and takes the same interface from tl::expected.

#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
namespace sim {
using std::expected;
using std::unexpected;
}  // namespace sim
#else
#include <tl/expected.hpp>
namespace sim {
using tl::expected;
using tl::unexpected;
}  // namespace sim
#endif
