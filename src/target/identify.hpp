#pragma once
// Identification of the connected product and its firmware version.

#include <cstdint>

#include "core/result.hpp"
#include "link/programmer_connection.hpp"
#include "platform/sha256.hpp"
#include "product/product_id.hpp"

namespace programmer {

struct Identity {
  ProductId productId = ProductId::UndefinedProductId;
  FirmwareVersion firmwareVersion;
  // False when the product was told by its DSP memory: the version then
  // reads "0.0.0", which stands for no version at all.
  bool firmwareKnown = true;
};

// From registers 0x1B and 0x1A, or from the hardware id and the digest of
// the DSP memory when the product register cannot be read. A failure is
// returned as an error, with no identity; the caller decides what stands in
// for it (the programming run takes UndefinedProductId and an empty version).
Result<Identity> Identify(const ProgrammerConnection& conn);

ProductId identifyFromHash(std::uint32_t hardwareId, const Sha256Digest& h);

Result<ProductId> getProductId(const ProgrammerConnection& conn);
Result<std::uint32_t> getHardwareId(const ProgrammerConnection& conn);
Result<std::uint32_t> getFirmwareId(const ProgrammerConnection& conn);

}  // namespace programmer
