#include "link/auto_connect.hpp"

#include <cstdint>

#include "core/log.hpp"
#include "core/text.hpp"
#include "link/target_mode.hpp"

namespace programmer {

namespace {

constexpr std::uint32_t kTargetVendorId = 0x04D8;
constexpr std::uint32_t kTargetProductId = 0xECFF;

// An id text that is not hexadecimal counts as 0, silently.
std::uint32_t HexIdOrZero(const std::string& text) { return ParseHex32(text).value_or(0); }

}  // namespace

Result<void> AutoConnect(ProgrammerConnection& conn, const PortLister& listPorts) {
  auto ports = listPorts ? listPorts() : Result<std::vector<PortInfo>>(Fail("no port lister given to the search"));
  if (!ports) {
    LogError(ports.error());
    return Fail(ports.error());
  }
  for (const PortInfo& entry : *ports) {
    const std::uint32_t vendorId = HexIdOrZero(entry.vendorId);
    const std::uint32_t productId = HexIdOrZero(entry.productId);
    if (!entry.isUsb) {
      LogDebugf("Skipping port %s - Not USB connected", entry.name.c_str());
      continue;
    }
    if (vendorId != kTargetVendorId && productId != kTargetProductId) {
      LogDebugf("Skipping port %s - VID: %s, PID %s not supported", entry.name.c_str(), entry.vendorId.c_str(),
                entry.productId.c_str());
      continue;
    }
    LogInfof("Trying: %s", entry.name.c_str());
    if (auto connected = conn.Connect(entry.name); !connected) {
      LogError("Error connecting to port: ", connected.error());
      continue;
    }
    auto mode = GetTargetMode(conn);
    if (!mode) {
      (void)conn.Disconnect();
      // A silent candidate is passed over; any other read failure ends the search.
      if (mode.error().kind == ErrorKind::Timeout) {
        LogErrorf("No reply from port %s, skipping it", entry.name.c_str());
        continue;
      }
      return Fail(mode.error());
    }
    if (*mode == TargetMode::Offline) {
      (void)conn.Disconnect();
      continue;
    }
    return {};
  }
  return Fail("Autoconnect Failed");
}

}  // namespace programmer
