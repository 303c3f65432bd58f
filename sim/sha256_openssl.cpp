/*
 * Hashes the bytes with OpenSSL's one-shot SHA256 and prints each digest byte as two lower-case
 * digits, so 0x0A becomes "0a".
 */
#include <openssl/sha.h>

#include <cstdio>

#include "sim/sha256.hpp"

namespace sim {

std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  std::string hex;
  char pair[3];
  for (const unsigned char byte : digest) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

}  // namespace sim
