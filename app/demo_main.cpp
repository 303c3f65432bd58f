// The front end of Programmer with one difference: its port list presents the
// given device as the target's USB serial port. Used by the demo and by tests
// that drive the simulated target over a pseudo-terminal.
//
//   programmer-demo <device> [Programmer options and arguments]

#include <string>
#include <vector>

#include "cli/frontend.hpp"
#include "core/std_streams.hpp"
#include "link/target_usb_id.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    programmer::WriteStderr("usage: programmer-demo <device> [Programmer arguments]\n");
    return 2;
  }
  const std::string device = argv[1];
  std::vector<std::string> args{"Programmer"};
  args.insert(args.end(), argv + 2, argv + argc);

  programmer::Platform platform = programmer::RealPlatform();
  platform.listPorts = [device]() -> programmer::Result<std::vector<programmer::PortInfo>> {
    return std::vector<programmer::PortInfo>{
        {.name = device, .isUsb = true, .vendorId = programmer::UsbIdText(programmer::kTargetVendorId),
         .productId = programmer::UsbIdText(programmer::kTargetProductId), .serialNumber = "",
         .description = "simulated target"}};
  };
  return programmer::RunFrontEnd(args, platform);
}
