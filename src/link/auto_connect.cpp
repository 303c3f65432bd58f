#include "link/auto_connect.hpp"

#include "core/log.hpp"
#include "link/target_mode.hpp"
#include "link/target_usb_id.hpp"

namespace programmer {

Result<void> AutoConnect(ProgrammerConnection& conn, const PortLister& listPorts) {
  auto ports = listPorts ? listPorts() : Result<std::vector<PortInfo>>(Fail("no port lister given to the search"));
  if (!ports) {
    LogError(ports.error());
    return Fail(ports.error());
  }
  for (const PortInfo& entry : *ports) {
    if (!entry.isUsb) {
      LogDebugf("Skipping port %s - Not USB connected", entry.name.c_str());
      continue;
    }
    // Either id alone admits the port. The amplifier runs one of two
    // firmwares, its application and its bootloader, and each enumerates as
    // a USB device of its own: matching on either id still finds the target
    // when one firmware shows another product id (or another vendor id), and
    // the mode query, not the ids, then tells the target from a stranger.
    // The udev rule grants access to the same two shapes, so that the port
    // bootloader entry reconnects to is one a user without root can open.
    if (!ShowsTargetUsbIdentity(entry)) {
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
