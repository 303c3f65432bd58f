#pragma once
// The computer's serial ports with their USB identity.

#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace programmer {

struct PortInfo {
  std::string name;          // what OpenSerialPort takes (COM3, /dev/ttyACM0)
  bool isUsb = false;        // the port belongs to a USB device with vendor and product ids
  std::string vendorId;      // four hexadecimal characters as the system spells them; empty unless USB
  std::string productId;     // likewise
  std::string serialNumber;  // where the system knows one
  std::string description;   // the device's friendly name or product text
};

using PortLister = std::function<Result<std::vector<PortInfo>>()>;

// The platform's present serial ports, in the platform's order.
Result<std::vector<PortInfo>> ListSerialPorts();

}  // namespace programmer
