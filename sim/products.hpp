#pragma once
// The twelve amplifier products as the simulated target presents them.
//
//   auto p = sim::FindProduct("Tessaro_QA1204_TI");   // or "Tessaro_QA120.4_TI", "0x02020003"
//   p->Id();          // 0x02020003, the product register's value
//   p->HardwareId();  // 0x00030002, brand in bits 7-0, model in bits 23-16

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sim {

struct Product {
  std::string_view name;         // constant name, e.g. "Tessaro_QA1204"
  std::string_view displayName;  // e.g. "Tessaro_QA120.4"
  std::uint8_t brand;            // 1 Norvik, 2 Tessaro
  std::uint8_t variant;          // 1 standard, 2 the "_TI" variant
  std::uint8_t model;            // 1 to 3

  std::uint32_t Id() const;          // brand << 24 | variant << 16 | model
  std::uint32_t HardwareId() const;  // model << 16 | brand
};

std::span<const Product> AllProducts();

// Looks a product up by constant name, display name or id (decimal or hex
// with a 0x prefix).
std::optional<Product> FindProduct(std::string_view text);

}  // namespace sim
