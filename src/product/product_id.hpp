#pragma once
// The product catalogue and the firmware version text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace programmer {

// Brand in bits 31-24, variant in bits 23-16, model in bits 15-0.
enum class ProductId : std::int64_t {
  UndefinedProductId = 0,
  Norvik_RX200 = 0x01010001,
  Norvik_RX400 = 0x01010002,
  Norvik_RX800 = 0x01010003,
  Norvik_RX200_TI = 0x01020001,
  Norvik_RX400_TI = 0x01020002,
  Norvik_RX800_TI = 0x01020003,
  Tessaro_QA602 = 0x02010001,
  Tessaro_QA604 = 0x02010002,
  Tessaro_QA1204 = 0x02010003,
  Tessaro_QA602_TI = 0x02020001,
  Tessaro_QA604_TI = 0x02020002,
  Tessaro_QA1204_TI = 0x02020003,
};

// The display name ("Tessaro_QA60.2"), or "%08x" of a value outside the catalogue.
std::string String(ProductId id);

// The display name as people read it: underscores become spaces
// ("Tessaro QA60.2 TI"). The console keeps String's form.
std::string DisplayName(ProductId id);

// The value when it is one of the twelve products, otherwise UndefinedProductId.
ProductId ToProductId(std::uint32_t value);

// Three decimal numbers joined by dots: major.minor.patch.
using FirmwareVersion = std::string;

// A version's three numbers, which compare as numbers (1.10.0 after 1.9.0).
using VersionNumbers = std::array<std::uint32_t, 3>;

// The numbers of "major.minor.patch", each written in decimal without a
// leading zero (so that a version has one spelling); nullopt for any other text.
std::optional<VersionNumbers> ParseVersionNumbers(std::string_view text);

// Bits 31-24, 23-16 and 15-8 of the firmware id as "%d.%d.%d".
FirmwareVersion formatFirmwareVersion(std::uint32_t firmwareId);

// A product id is written by its display name when operands are joined.
inline std::string OperandText(ProductId id) { return String(id); }

}  // namespace programmer
