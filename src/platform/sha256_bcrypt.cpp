// SHA-256 through the system's CNG provider (BCrypt).

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "platform/sha256.hpp"

namespace programmer {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// Only a broken system library fails here: that is a fault, not a result.
[[noreturn]] void Broken(const char* what) { throw std::runtime_error(std::string("SHA-256: ") + what + " failed"); }

class HashHandles {
 public:
  HashHandles() {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      Broken("BCryptOpenAlgorithmProvider");
    }
    if (!Succeeded(BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0))) {
      BCryptCloseAlgorithmProvider(algorithm_, 0);
      Broken("BCryptCreateHash");
    }
  }
  ~HashHandles() {
    BCryptDestroyHash(hash_);
    BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  HashHandles(const HashHandles&) = delete;
  HashHandles& operator=(const HashHandles&) = delete;

  BCRYPT_HASH_HANDLE hash() const { return hash_; }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
  HashHandles handles;
  // BCryptHashData takes a 32-bit length: feed larger buffers in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kPiece);
    if (!Succeeded(BCryptHashData(handles.hash(), const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(piece), 0))) {
      Broken("BCryptHashData");
    }
    bytes = bytes.subspan(piece);
  }
  Sha256Digest digest{};
  if (!Succeeded(BCryptFinishHash(handles.hash(), digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    Broken("BCryptFinishHash");
  }
  return digest;
}

}  // namespace programmer
