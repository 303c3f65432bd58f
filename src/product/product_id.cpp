#include "product/product_id.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "core/format.hpp"

namespace programmer {
namespace {

struct CatalogueEntry {
  ProductId id;
  std::string_view name;
};

// The twelve products and UndefinedProductId with their display names. The
// Tessaro names carry a dot before the model's last digit; their constants do not.
constexpr std::array<CatalogueEntry, 13> kCatalogue{{
    {ProductId::UndefinedProductId, "Undefined"},
    {ProductId::Norvik_RX200, "Norvik_RX200"},
    {ProductId::Norvik_RX400, "Norvik_RX400"},
    {ProductId::Norvik_RX800, "Norvik_RX800"},
    {ProductId::Norvik_RX200_TI, "Norvik_RX200_TI"},
    {ProductId::Norvik_RX400_TI, "Norvik_RX400_TI"},
    {ProductId::Norvik_RX800_TI, "Norvik_RX800_TI"},
    {ProductId::Tessaro_QA602, "Tessaro_QA60.2"},
    {ProductId::Tessaro_QA604, "Tessaro_QA60.4"},
    {ProductId::Tessaro_QA1204, "Tessaro_QA120.4"},
    {ProductId::Tessaro_QA602_TI, "Tessaro_QA60.2_TI"},
    {ProductId::Tessaro_QA604_TI, "Tessaro_QA60.4_TI"},
    {ProductId::Tessaro_QA1204_TI, "Tessaro_QA120.4_TI"},
}};

// "%08x" of a signed value: a negative one keeps its sign inside the width,
// followed by the digits of its magnitude ("-0000005").
std::string HexOfSigned(std::int64_t value) {
  if (value >= 0) return Format("%08llx", static_cast<unsigned long long>(value));
  const auto magnitude = 0ull - static_cast<unsigned long long>(value);
  return Format("-%07llx", magnitude);
}

}  // namespace

std::string String(ProductId id) {
  for (const auto& entry : kCatalogue) {
    if (entry.id == id) return std::string(entry.name);
  }
  return HexOfSigned(static_cast<std::int64_t>(id));
}

std::string DisplayName(ProductId id) {
  std::string name = String(id);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

ProductId ToProductId(std::uint32_t value) {
  const auto id = static_cast<ProductId>(value);
  for (const auto& entry : kCatalogue) {
    if (entry.id == id) return id;  // UndefinedProductId maps to itself
  }
  return ProductId::UndefinedProductId;
}

std::optional<VersionNumbers> ParseVersionNumbers(std::string_view text) {
  VersionNumbers numbers{};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    // from_chars takes no sign; a leading zero is refused by hand.
    const auto [next, error] = std::from_chars(at, end, numbers[i]);
    if (error != std::errc() || next == at) return std::nullopt;
    if (*at == '0' && next - at > 1) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return numbers;
}

FirmwareVersion formatFirmwareVersion(std::uint32_t firmwareId) {
  const unsigned major = (firmwareId >> 24) & 0xFFu;
  const unsigned minor = (firmwareId >> 16) & 0xFFu;
  const unsigned patch = (firmwareId >> 8) & 0xFFu;
  return Format("%u.%u.%u", major, minor, patch);
}

}  // namespace programmer
