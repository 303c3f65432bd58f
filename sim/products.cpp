/*
 * Holds the fixed product table, packs each entry's numbers into its two register values, and
 * finds an entry by either name or by id. Names are compared first and exactly; only a text that
 * matches none is read as a number.
 */
#include "sim/products.hpp"

#include <array>

#include "sim/numbers.hpp"

namespace sim {
namespace {

// The order matters: the serve options take the first entry as their default product.
constexpr std::array<Product, 12> kProducts{{
    {"Norvik_RX200", "Norvik_RX200", 1, 1, 1},
    {"Norvik_RX400", "Norvik_RX400", 1, 1, 2},
    {"Norvik_RX800", "Norvik_RX800", 1, 1, 3},
    {"Norvik_RX200_TI", "Norvik_RX200_TI", 1, 2, 1},
    {"Norvik_RX400_TI", "Norvik_RX400_TI", 1, 2, 2},
    {"Norvik_RX800_TI", "Norvik_RX800_TI", 1, 2, 3},
    {"Tessaro_QA602", "Tessaro_QA60.2", 2, 1, 1},
    {"Tessaro_QA604", "Tessaro_QA60.4", 2, 1, 2},
    {"Tessaro_QA1204", "Tessaro_QA120.4", 2, 1, 3},
    {"Tessaro_QA602_TI", "Tessaro_QA60.2_TI", 2, 2, 1},
    {"Tessaro_QA604_TI", "Tessaro_QA60.4_TI", 2, 2, 2},
    {"Tessaro_QA1204_TI", "Tessaro_QA120.4_TI", 2, 2, 3},
}};

}  // namespace

std::uint32_t Product::Id() const {
  return static_cast<std::uint32_t>(brand) << 24 | static_cast<std::uint32_t>(variant) << 16 | model;
}

// The variant is left out, so Norvik_RX400 and Norvik_RX400_TI both give 0x00020001.
std::uint32_t Product::HardwareId() const { return static_cast<std::uint32_t>(model) << 16 | brand; }

std::span<const Product> AllProducts() { return kProducts; }

std::optional<Product> FindProduct(std::string_view text) {
  for (const Product& p : kProducts) {
    if (text == p.name || text == p.displayName) return p;
  }
  // Both "0x01020002" and "16908290" find Norvik_RX400_TI.
  if (auto id = ParseNumber32(text)) {
    for (const Product& p : kProducts) {
      if (p.Id() == *id) return p;
    }
  }
  return std::nullopt;
}

}  // namespace sim
