#pragma once
// SHA-256 from the platform's crypto library (OpenSSL libcrypto, Windows BCrypt).

#include <array>
#include <cstdint>
#include <span>

namespace programmer {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);

}  // namespace programmer
