// WebAssembly test programs run inside node's single process: there are no
// child processes to start, and every start reports that it did not happen.

#include "support/child_process.hpp"

namespace programmer::testing {

ChildResult RunChild(const ChildCommand&) { return ChildResult{}; }

}  // namespace programmer::testing
