#include "platform/web_relay.hpp"

namespace programmer {

WebFailure ParseWebFailure(const std::string& text) {
  const std::size_t newline = text.find('\n');
  if (newline == std::string::npos) return WebFailure{"Error", text};
  return WebFailure{text.substr(0, newline), text.substr(newline + 1)};
}

}  // namespace programmer
