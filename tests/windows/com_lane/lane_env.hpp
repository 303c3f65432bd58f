#pragma once
// What the COM-port lane hands a test: the COM port that Wine maps to the
// simulated target's pseudo-terminal, and helpers shared by the lane's tests.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace programmer::testing {

// PG_COM_PORT, set by com_lane.sh; empty when the test runs outside the lane.
inline std::string LaneComPort() {
  const char* port = std::getenv("PG_COM_PORT");
  return port == nullptr ? std::string() : std::string(port);
}

// The one 256-byte row of the lane's packages.
std::vector<std::uint8_t> OneRowImage();

// A one-row firmware package for the simulated target's default product
// (Norvik_RX200, firmware 1.2.3); magic replaces the package's kind tag.
std::vector<std::uint8_t> OneRowPackage(const std::string& magic = "ZMCU");

// Writes OneRowPackage to a fresh file in the temporary folder and returns
// its path.
std::string WriteOneRowPackage(const std::string& magic = "ZMCU");

}  // namespace programmer::testing
