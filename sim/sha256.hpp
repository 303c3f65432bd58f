#pragma once
// SHA-256 for the simulator's tools (target profiles, DSP dump digests), in the
// text form the tool compares: 64 lower-case hexadecimal characters. Built
// where OpenSSL is, like the tool programmer-sim.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

std::string Sha256Hex(const std::vector<std::uint8_t>& bytes);

}  // namespace sim
