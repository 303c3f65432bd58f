// SHA-256 through the system's CNG provider (BCrypt). bcrypt.dll is not a
// KnownDLL, so it is loaded at the first digest, from the system folder
// only (platform/system_library_win32.hpp), never imported.

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/sha256.hpp"
#include "platform/system_library_win32.hpp"

namespace programmer {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// Only a broken or missing system library fails here: that is a fault, not a result.
[[noreturn]] void Broken(const std::string& what) { throw std::runtime_error("SHA-256: " + what); }
[[noreturn]] void CallFailed(const char* what) { Broken(std::string(what) + " failed"); }

struct Bcrypt {
  decltype(&BCryptOpenAlgorithmProvider) open_algorithm = nullptr;
  decltype(&BCryptCloseAlgorithmProvider) close_algorithm = nullptr;
  decltype(&BCryptCreateHash) create_hash = nullptr;
  decltype(&BCryptHashData) hash_data = nullptr;
  decltype(&BCryptFinishHash) finish_hash = nullptr;
  decltype(&BCryptDestroyHash) destroy_hash = nullptr;
};

Result<Bcrypt> LoadBcrypt() {
  const auto library = SystemLibrary::Load(L"bcrypt.dll");
  if (!library) return Fail(library.error());
  Bcrypt calls;
  for (const Result<void>& bound :
       {library->Bind(calls.open_algorithm, "BCryptOpenAlgorithmProvider"),
        library->Bind(calls.close_algorithm, "BCryptCloseAlgorithmProvider"),
        library->Bind(calls.create_hash, "BCryptCreateHash"), library->Bind(calls.hash_data, "BCryptHashData"),
        library->Bind(calls.finish_hash, "BCryptFinishHash"), library->Bind(calls.destroy_hash, "BCryptDestroyHash")}) {
    if (!bound) return Fail(bound.error());
  }
  return calls;
}

// Loaded once; a failed load is reported at every digest that needs it.
const Bcrypt& BcryptCalls() {
  static const Result<Bcrypt> calls = LoadBcrypt();
  if (!calls) Broken(calls.error().message);
  return *calls;
}

class HashHandles {
 public:
  explicit HashHandles(const Bcrypt& calls) : calls_(calls) {
    if (!Succeeded(calls_.open_algorithm(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      CallFailed("BCryptOpenAlgorithmProvider");
    }
    if (!Succeeded(calls_.create_hash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0))) {
      calls_.close_algorithm(algorithm_, 0);
      CallFailed("BCryptCreateHash");
    }
  }
  ~HashHandles() {
    calls_.destroy_hash(hash_);
    calls_.close_algorithm(algorithm_, 0);
  }
  HashHandles(const HashHandles&) = delete;
  HashHandles& operator=(const HashHandles&) = delete;

  BCRYPT_HASH_HANDLE hash() const { return hash_; }

 private:
  const Bcrypt& calls_;
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
  const Bcrypt& calls = BcryptCalls();
  HashHandles handles(calls);
  // BCryptHashData takes a 32-bit length: feed larger buffers in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kPiece);
    if (!Succeeded(calls.hash_data(handles.hash(), const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(piece), 0))) {
      CallFailed("BCryptHashData");
    }
    bytes = bytes.subspan(piece);
  }
  Sha256Digest digest{};
  if (!Succeeded(calls.finish_hash(handles.hash(), digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    CallFailed("BCryptFinishHash");
  }
  return digest;
}

}  // namespace programmer
