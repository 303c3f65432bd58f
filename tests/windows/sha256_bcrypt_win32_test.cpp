/*
 * Checks Sha256 against known digests by hashing each message in a single call and comparing the
 * result as lowercase hex text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"
#include "platform/sha256.hpp"

namespace programmer {
namespace {

// Views the characters as bytes without copying them. The length comes from size(), so an empty
// message gives a zero-length span.
std::string DigestHex(const std::string& message) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  return HexLower(Sha256(std::span<const std::uint8_t>(bytes, message.size())));
}

// The FIPS 180-2 examples and the empty message.
TEST(Sha256Bcrypt, StandardVectors) {
  struct Case {
    // Owns its text, because the million-character message is built at run time.
    std::string message;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // A failure prints the length, since the message itself can be a million characters long.
  for (const Case& c : cases) EXPECT_EQ(DigestHex(c.message), c.digest) << c.message.size() << " bytes";
}

// Bytes with every value, so that no byte is taken as a terminator.
TEST(Sha256Bcrypt, HashesBinaryBytes) {
  std::vector<std::uint8_t> bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(HexLower(Sha256(bytes)), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
}

}  // namespace
}  // namespace programmer
