#include "cli/frontend.hpp"
namespace programmer {
// PLACEHOLDER: replaced by the front end.
Platform RealPlatform() { return {}; }
int RunFrontEnd(const std::vector<std::string>&, const Platform&) { return 0; }
}  // namespace programmer
