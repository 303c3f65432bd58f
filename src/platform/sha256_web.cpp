// SHA-256 in a browser: the browser's own digest (WebCrypto), as OpenSSL and
// BCrypt serve the native builds.

#include <emscripten.h>

#include <stdexcept>
#include <string>

#include "platform/sha256.hpp"
#include "platform/web_relay.hpp"

namespace programmer {
namespace {

// Writes the 32-byte digest: 0, or -1 with the failure text.
EM_ASYNC_JS(int, WebSha256, (const std::uint8_t* bytes, int size, std::uint8_t* digest, char* failure, int room), {
  try {
    const data = HEAPU8.slice(bytes, bytes + size);
    const hash = new Uint8Array(await globalThis.crypto.subtle.digest("SHA-256", data));
    HEAPU8.set(hash, digest);
    return 0;
  } catch (e) {
    Module.relayFailure(e, failure, room);
    return -1;
  }
});

}  // namespace

Sha256Digest Sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest{};
  char failure[kWebFailureRoom] = {};
  if (WebSha256(bytes.data(), static_cast<int>(bytes.size()), digest.data(), failure, sizeof failure) != 0) {
    // Only a page outside a secure context lacks the digest: a fault, as a
    // missing crypto library is on the other platforms.
    throw std::runtime_error("SHA-256: the browser's digest failed: " + ParseWebFailure(failure).message);
  }
  return digest;
}

}  // namespace programmer
