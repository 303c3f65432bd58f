#pragma once
// Reads the USB identity out of a Windows device instance identifier, such as
//   USB\VID_04D8&PID_ECFF\0001                  a USB device with serial 0001
//   USB\VID_04D8&PID_ECFF&MI_00\6&2C2B1F3A&0&0000  one interface of a composite device
//   FTDIBUS\VID_0403+PID_6001+A50285BIA\0000       a port of an FTDI bridge
// Pure text work, so it is tested on every platform.

#include <string>
#include <string_view>

namespace programmer {

struct UsbInstanceId {
  bool isUsb = false;         // the identifier carries a vendor id and a product id
  std::string vendorId;       // the four characters after "VID_", as spelled; empty unless isUsb
  std::string productId;      // the four characters after "PID_", likewise
  std::string serialNumber;   // the device's own serial number where the identifier holds one
  bool isInterface = false;   // one interface (MI_xx) of a composite device: its parent has the serial
};

// An identifier that begins with "USB" and contains VID_xxxx&PID_xxxx, or
// begins with "FTDIBUS" and contains VID_xxxx+PID_xxxx, is a USB identity; any
// other identifier (Bluetooth, ACPI, a root-enumerated virtual port) is not.
UsbInstanceId ParseUsbInstanceId(std::string_view instanceId);

}  // namespace programmer
