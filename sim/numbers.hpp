#pragma once
// Number parsing and formatting shared by the simulator's command parser and
// its command line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// Exactly `digits` upper-case hexadecimal digits, as the tool sends them.
std::optional<std::uint32_t> ParseUpperHex(std::string_view text, std::size_t digits);

// Hexadecimal of either case, optional 0x prefix, at most 32 bits.
std::optional<std::uint32_t> ParseHex32(std::string_view text);

// Decimal, or hexadecimal with a 0x prefix; at most 32 bits.
std::optional<std::uint32_t> ParseNumber32(std::string_view text);

// Decimal, at most 64 bits.
std::optional<std::uint64_t> ParseDecimal64(std::string_view text);

// "%08X" of the value.
std::string Hex8(std::uint32_t value);

}  // namespace sim
