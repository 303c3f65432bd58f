// The serial ports of the device setup class "Ports", present devices only, in
// the system's index order, with the USB identity from the instance identifier.

#include <windows.h>
// windows.h first: the setup headers need its types.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <vector>

#include "platform/port_list.hpp"
#include "platform/usb_instance_id.hpp"
#include "platform/win32_text.hpp"

namespace programmer {
namespace {

std::unexpected<Error> EnumerationError(DWORD code) {
  return Fail("Error while enumerating serial ports: " + SystemErrorText(code));
}

class DeviceList {
 public:
  explicit DeviceList(HDEVINFO handle) : handle_(handle) {}
  ~DeviceList() {
    if (handle_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(handle_);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  HDEVINFO get() const { return handle_; }

 private:
  HDEVINFO handle_;
};

Result<std::vector<GUID>> PortsClasses() {
  DWORD required = 0;
  GUID first{};
  if (!SetupDiClassGuidsFromNameW(L"Ports", &first, 1, &required)) {
    const DWORD code = GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return EnumerationError(code);
  }
  std::vector<GUID> guids(required);
  if (required > 1 && !SetupDiClassGuidsFromNameW(L"Ports", guids.data(), required, &required)) {
    return EnumerationError(GetLastError());
  }
  if (required == 1) guids[0] = first;
  guids.resize(required);
  return guids;
}

// The "PortName" value of the device's hardware key; empty when there is none.
std::wstring PortName(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  const HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE || key == nullptr) return {};
  std::wstring name;
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, L"PortName", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
      bytes > 0) {
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) ==
        ERROR_SUCCESS) {
      name.assign(buffer.data());  // up to the terminating NUL, if any
    }
  }
  RegCloseKey(key);
  return name;
}

Result<std::wstring> InstanceId(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  DWORD required = 0;
  if (!SetupDiGetDeviceInstanceIdW(devices, &device, nullptr, 0, &required)) {
    const DWORD code = GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return EnumerationError(code);
  }
  std::vector<wchar_t> buffer(required + 1, L'\0');
  if (!SetupDiGetDeviceInstanceIdW(devices, &device, buffer.data(), static_cast<DWORD>(buffer.size()), &required)) {
    return EnumerationError(GetLastError());
  }
  return std::wstring(buffer.data());
}

// The friendly name ("USB Serial Device (COM3)"), else the device description.
std::string Description(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  for (const DWORD property : {SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC}) {
    std::vector<wchar_t> buffer(256, L'\0');
    DWORD type = 0;
    if (SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                          static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t)), nullptr) &&
        type == REG_SZ) {
      return WideToUtf8(buffer.data());
    }
  }
  return {};
}

// A composite device's interface carries no serial number: its parent does.
std::string ParentSerial(SP_DEVINFO_DATA& device) {
  DEVINST parent = 0;
  if (CM_Get_Parent(&parent, device.DevInst, 0) != CR_SUCCESS) return {};
  std::vector<wchar_t> buffer(MAX_DEVICE_ID_LEN + 1, L'\0');
  if (CM_Get_Device_IDW(parent, buffer.data(), MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
  return ParseUsbInstanceId(WideToUtf8(buffer.data())).serialNumber;
}

}  // namespace

Result<std::vector<PortInfo>> ListSerialPorts() {
  const auto classes = PortsClasses();
  if (!classes) return Fail(classes.error());

  std::vector<PortInfo> ports;
  for (const GUID& guid : *classes) {
    const DeviceList devices(SetupDiGetClassDevsW(&guid, nullptr, nullptr, DIGCF_PRESENT));
    if (devices.get() == INVALID_HANDLE_VALUE) return EnumerationError(GetLastError());

    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices.get(), index, &device); ++index) {
      const std::wstring name = PortName(devices.get(), device);
      if (!name.starts_with(L"COM")) continue;  // no port name, or not a COM port (LPT1, ...)

      const auto instanceId = InstanceId(devices.get(), device);
      if (!instanceId) return Fail(instanceId.error());
      const UsbInstanceId usb = ParseUsbInstanceId(WideToUtf8(*instanceId));

      PortInfo port;
      port.name = WideToUtf8(name);
      port.isUsb = usb.isUsb;
      port.vendorId = usb.vendorId;
      port.productId = usb.productId;
      port.serialNumber = usb.isInterface ? ParentSerial(device) : usb.serialNumber;
      port.description = Description(devices.get(), device);
      ports.push_back(std::move(port));
    }
  }
  return ports;
}

}  // namespace programmer
