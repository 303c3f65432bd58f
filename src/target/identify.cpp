#include "target/identify.hpp"

#include <vector>

#include "core/format.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "target/dsp_digests.hpp"
#include "target/target_queries.hpp"

namespace programmer {
namespace {

constexpr std::uint32_t kHardwareIdRegister = 0x00;
constexpr std::uint32_t kFirmwareIdRegister = 0x1A;
constexpr std::uint32_t kProductIdRegister = 0x1B;

constexpr std::uint32_t kSizeMem0Address = 8;
constexpr std::uint32_t kSizeMem1Address = 12;
constexpr std::uint32_t kSizeProgAddress = 16;
constexpr std::uint32_t kDspOffset = 64;

// The largest DSP image read; a bigger total is refused before any memory is
// taken or any image word asked for, since a garbled size word could
// otherwise demand gigabytes and millions of exchanges. This is the bound in
// force, and only a guard: it is far above any real image so that no target
// whose sizes add up to more than the memory map's TargetConfig::MAX_DSP_SIZE
// (32000, a figure of the flash layout that nothing reads) is refused here.
// Do not replace one with the other: the map's figure was never a rule of
// identification, which digests whatever total the DSP reports.
constexpr std::uint32_t kMaxDspSize = 1u << 20;

// Reads the image word by word into a buffer of exactly dspSize bytes, least
// significant byte first; a last word that does not fit whole gives only the
// bytes that fit.
Result<std::vector<std::uint8_t>> ReadDspImage(const ProgrammerConnection& conn, std::uint32_t dspSize) {
  std::vector<std::uint8_t> image(dspSize, 0);
  for (std::uint32_t addr = 0; addr < dspSize; addr += 4) {
    auto word = ReadDspAddress(conn, kDspOffset + addr);
    if (!word) {
      LogError(word.error());
      return Fail(word.error());
    }
    for (std::uint32_t i = 0; i < 4 && addr + i < dspSize; ++i) {
      image[addr + i] = static_cast<std::uint8_t>(*word >> (8 * i));
    }
  }
  return image;
}

// Identification from the hardware id and the digest of the DSP memory, for
// targets whose product register cannot be read. The version is "0.0.0",
// marked as not known.
Result<Identity> identifyFromDsp(const ProgrammerConnection& conn) {
  auto hid = getHardwareId(conn);
  if (!hid) return Fail(hid.error());
  LogDebug("Identify DSP");

  // A failed size read counts as 0, the value a failed read stands for.
  const std::uint32_t sizeMem0 = ReadDspAddress(conn, kSizeMem0Address).value_or(0);
  const std::uint32_t sizeMem1 = ReadDspAddress(conn, kSizeMem1Address).value_or(0);
  const std::uint32_t sizeProg = ReadDspAddress(conn, kSizeProgAddress).value_or(0);
  const std::uint32_t dspSize = sizeMem0 + sizeMem1 + sizeProg;  // wraps, as the target's sum does
  if (dspSize > kMaxDspSize) {
    const std::string message =
        Format("DSP memory size %u bytes exceeds the %u-byte limit", dspSize, kMaxDspSize);
    LogError(message);
    return Fail(message);
  }

  auto image = ReadDspImage(conn, dspSize);
  if (!image) return Fail(image.error());
  const Sha256Digest h = Sha256(*image);

  const ProductId id = identifyFromHash(*hid, h);
  if (id == ProductId::UndefinedProductId) {
    LogWarningf("Undefined Product ID: hardwareId=%08x, hash=%s", *hid, HexLower(h).c_str());
    return Fail("Undefined Product Id");
  }
  LogInfof("%s", String(id).c_str());
  return Identity{id, "0.0.0", false};
}

}  // namespace

Result<Identity> Identify(const ProgrammerConnection& conn) {
  LogInfo("Identify");
  auto productId = getProductId(conn);
  if (!productId) return identifyFromDsp(conn);  // the product read's error is dropped

  // An uncatalogued product register still takes this path: the caller sees
  // UndefinedProductId with the firmware version.
  auto firmwareId = getFirmwareId(conn);
  if (!firmwareId) return Fail(firmwareId.error());
  return Identity{*productId, formatFirmwareVersion(*firmwareId)};
}

ProductId identifyFromHash(std::uint32_t hardwareId, const Sha256Digest& h) {
  const std::uint32_t subId = (hardwareId >> 16) & 0xFFu;
  const std::uint32_t customerId = hardwareId & 0xFFu;
  const std::string hashStr = HexLower(h);

  const DspDigestGroup* group = FindDspDigestGroup(hashStr);
  if (group == nullptr || subId != group->model) return ProductId::UndefinedProductId;
  if (customerId != 1 && customerId != 2) return ProductId::UndefinedProductId;
  return static_cast<ProductId>((customerId << 24) | (group->variant << 16) | group->model);
}

Result<ProductId> getProductId(const ProgrammerConnection& conn) {
  auto value = ReadRegister(conn, kProductIdRegister);
  if (!value) return Fail(value.error());
  return ToProductId(*value);
}

Result<std::uint32_t> getHardwareId(const ProgrammerConnection& conn) {
  return ReadRegister(conn, kHardwareIdRegister);
}

Result<std::uint32_t> getFirmwareId(const ProgrammerConnection& conn) {
  return ReadRegister(conn, kFirmwareIdRegister);
}

}  // namespace programmer
