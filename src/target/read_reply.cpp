#include "target/read_reply.hpp"

#include "core/text.hpp"

namespace programmer {

Result<std::uint32_t> ParseReadReply(std::string_view reply, char letter) {
  constexpr std::size_t kReplyLength = 11;  // "<" + letter + 8 digits + ">"
  if (reply.size() != kReplyLength || reply[0] != '<' || reply[1] != letter || reply.back() != '>') {
    return Fail("Invalid Response");
  }
  return ParseHex32(reply.substr(2, 8));
}

}  // namespace programmer
