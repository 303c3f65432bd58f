#pragma once
// The application firmware's register and DSP memory reads.

#include <cstdint>

#include "core/result.hpp"
#include "link/programmer_connection.hpp"

namespace programmer {

// "<RU%02X>" answered by "<U" + 8 hexadecimal digits + ">".
Result<std::uint32_t> ReadRegister(const ProgrammerConnection& conn, std::uint32_t address);

// "<RD%04X>" answered by "<D" + 8 hexadecimal digits + ">".
Result<std::uint32_t> ReadDspAddress(const ProgrammerConnection& conn, std::uint32_t address);

}  // namespace programmer
