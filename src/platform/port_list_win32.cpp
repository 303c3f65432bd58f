// The serial ports of the device setup class "Ports", present devices only, in
// the system's index order, with the USB identity from the instance identifier.
// setupapi.dll is loaded at the first listing, from the system folder only
// (platform/system_library_win32.hpp): under Wine its dependencies would
// otherwise be looked for beside the executable, before wmain restricts
// the search.

#include <windows.h>
// windows.h first: the setup headers need its types.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <vector>

#include "platform/port_list.hpp"
#include "platform/system_library_win32.hpp"
#include "platform/usb_instance_id.hpp"
#include "platform/win32_text.hpp"

namespace programmer {
namespace {

// Takes the code as a parameter because GetLastError() must be read right after the failing call,
// before another call overwrites it.
unexpected<Error> EnumerationError(DWORD code) {
  return Fail("Error while enumerating serial ports: " + SystemErrorText(code));
}

// The setup functions as pointers filled at run time. decltype takes each type from the headers
// without using the function itself, so these members create no link-time import of setupapi.dll.
struct SetupApi {
  decltype(&SetupDiClassGuidsFromNameW) class_guids_from_name = nullptr;
  decltype(&SetupDiGetClassDevsW) get_class_devs = nullptr;
  decltype(&SetupDiEnumDeviceInfo) enum_device_info = nullptr;
  decltype(&SetupDiDestroyDeviceInfoList) destroy_device_info_list = nullptr;
  decltype(&SetupDiOpenDevRegKey) open_dev_reg_key = nullptr;
  decltype(&SetupDiGetDeviceInstanceIdW) get_device_instance_id = nullptr;
  decltype(&SetupDiGetDeviceRegistryPropertyW) get_device_registry_property = nullptr;
  decltype(&CM_Get_Parent) get_parent = nullptr;
  decltype(&CM_Get_Device_IDW) get_device_id = nullptr;
};

Result<SetupApi> LoadSetupApi() {
  const auto library = SystemLibrary::Load(L"setupapi.dll");
  if (!library) return Fail(library.error());
  SetupApi calls;
  // The braced list runs each Bind, in order, before the loop looks at the first result. One
  // failure rejects the whole table, so callers get it only when all the binds succeeded and need
  // not test single pointers.
  for (const Result<void>& bound :
       {library->Bind(calls.class_guids_from_name, "SetupDiClassGuidsFromNameW"),
        library->Bind(calls.get_class_devs, "SetupDiGetClassDevsW"),
        library->Bind(calls.enum_device_info, "SetupDiEnumDeviceInfo"),
        library->Bind(calls.destroy_device_info_list, "SetupDiDestroyDeviceInfoList"),
        library->Bind(calls.open_dev_reg_key, "SetupDiOpenDevRegKey"),
        library->Bind(calls.get_device_instance_id, "SetupDiGetDeviceInstanceIdW"),
        library->Bind(calls.get_device_registry_property, "SetupDiGetDeviceRegistryPropertyW"),
        library->Bind(calls.get_parent, "CM_Get_Parent"), library->Bind(calls.get_device_id, "CM_Get_Device_IDW")}) {
    if (!bound) return Fail(bound.error());
  }
  return calls;
}

// Loaded once; a failed load is reported at every listing.
const Result<SetupApi>& SetupApiCalls() {
  // A local static is initialised once even when threads arrive together, and it keeps a failure
  // as well as a success: there is no second attempt. It lives until the program ends, so
  // references into it stay valid during a listing.
  static const Result<SetupApi> calls = LoadSetupApi();
  return calls;
}

// Owns one device information set and destroys it on leaving the scope, early error returns
// included. Copying is deleted because two owners would destroy the same set twice.
class DeviceList {
 public:
  DeviceList(const SetupApi& calls, HDEVINFO handle) : calls_(calls), handle_(handle) {}
  ~DeviceList() {
    // A failed get_class_devs gives INVALID_HANDLE_VALUE, which is no set to destroy.
    if (handle_ != INVALID_HANDLE_VALUE) calls_.destroy_device_info_list(handle_);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  HDEVINFO get() const { return handle_; }

 private:
  const SetupApi& calls_;
  HDEVINFO handle_;
};

// Asks with room for one GUID and makes a second call only when the name stands for more. With two
// classes, the first call fails with ERROR_INSUFFICIENT_BUFFER and required = 2, and the second
// fills both. With none, the result is an empty vector, not an error.
Result<std::vector<GUID>> PortsClasses(const SetupApi& api) {
  DWORD required = 0;
  GUID first{};
  if (!api.class_guids_from_name(L"Ports", &first, 1, &required)) {
    const DWORD code = GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return EnumerationError(code);
  }
  std::vector<GUID> guids(required);
  if (required > 1 && !api.class_guids_from_name(L"Ports", guids.data(), required, &required)) {
    return EnumerationError(GetLastError());
  }
  // The single GUID is already in first, so no second call was made for it.
  if (required == 1) guids[0] = first;
  guids.resize(required);
  return guids;
}

// The "PortName" value of the device's hardware key; empty when there is none.
std::wstring PortName(const SetupApi& api, HDEVINFO devices, SP_DEVINFO_DATA& device) {
  const HKEY key = api.open_dev_reg_key(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE || key == nullptr) return {};
  std::wstring name;
  DWORD type = 0;
  DWORD bytes = 0;
  // This query passes no buffer and learns only type and size. A missing, empty or non-string
  // value leaves the name empty, and the caller then skips the device.
  if (RegQueryValueExW(key, L"PortName", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
      bytes > 0) {
    // bytes counts bytes, not characters: "COM3" with its NUL is 10 bytes, giving 10 / 2 + 1 = 6
    // elements. The extra one stays zero, since a registry string may be stored without its NUL.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) ==
        ERROR_SUCCESS) {
      name.assign(buffer.data());  // up to the terminating NUL, if any
    }
  }
  RegCloseKey(key);
  return name;
}

// The first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER while
// reporting the length; another code is a real error.
Result<std::wstring> InstanceId(const SetupApi& api, HDEVINFO devices, SP_DEVINFO_DATA& device) {
  DWORD required = 0;
  if (!api.get_device_instance_id(devices, &device, nullptr, 0, &required)) {
    const DWORD code = GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return EnumerationError(code);
  }
  std::vector<wchar_t> buffer(required + 1, L'\0');
  if (!api.get_device_instance_id(devices, &device, buffer.data(), static_cast<DWORD>(buffer.size()), &required)) {
    return EnumerationError(GetLastError());
  }
  return std::wstring(buffer.data());
}

// The friendly name ("USB Serial Device (COM3)"), else the device description.
std::string Description(const SetupApi& api, HDEVINFO devices, SP_DEVINFO_DATA& device) {
  for (const DWORD property : {SPDRP_FRIENDLYNAME, SPDRP_DEVICEDESC}) {
    std::vector<wchar_t> buffer(256, L'\0');
    DWORD type = 0;
    // The size is given in bytes and leaves out the last element, so 510 of 512 bytes may be
    // written and the text stays terminated. A text that does not fit makes the call fail, and the
    // next property is tried.
    if (api.get_device_registry_property(devices, &device, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                         static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t)), nullptr) &&
        type == REG_SZ) {
      return WideToUtf8(buffer.data());
    }
  }
  return {};
}

// A composite device's interface carries no serial number: its parent does.
std::string ParentSerial(const SetupApi& api, SP_DEVINFO_DATA& device) {
  // Failures here give an empty serial number instead of an error, so the port is still listed.
  DEVINST parent = 0;
  if (api.get_parent(&parent, device.DevInst, 0) != CR_SUCCESS) return {};
  std::vector<wchar_t> buffer(MAX_DEVICE_ID_LEN + 1, L'\0');
  if (api.get_device_id(parent, buffer.data(), MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
  return ParseUsbInstanceId(WideToUtf8(buffer.data())).serialNumber;
}

}  // namespace

Result<std::vector<PortInfo>> ListSerialPorts() {
  const Result<SetupApi>& loaded = SetupApiCalls();
  // The load error gets its prefix here; errors from PortsClasses and InstanceId already carry it
  // from EnumerationError.
  if (!loaded) return Fail("Error while enumerating serial ports: " + loaded.error().message);
  const SetupApi& api = *loaded;
  const auto classes = PortsClasses(api);
  if (!classes) return Fail(classes.error());

  std::vector<PortInfo> ports;
  for (const GUID& guid : *classes) {
    // DIGCF_PRESENT leaves out devices that are installed but not connected now. The set is
    // released before the next class is opened.
    const DeviceList devices(api, api.get_class_devs(&guid, nullptr, nullptr, DIGCF_PRESENT));
    if (devices.get() == INVALID_HANDLE_VALUE) return EnumerationError(GetLastError());

    SP_DEVINFO_DATA device{};
    // The setup functions check cbSize and fail if it is not set beforehand.
    device.cbSize = sizeof(device);
    for (DWORD index = 0; api.enum_device_info(devices.get(), index, &device); ++index) {
      const std::wstring name = PortName(api, devices.get(), device);
      // Tested before the instance identifier is read, so a printer port whose identifier cannot
      // be read does not fail the listing.
      if (!name.starts_with(L"COM")) continue;  // no port name, or not a COM port (LPT1, ...)

      const auto instanceId = InstanceId(api, devices.get(), device);
      if (!instanceId) return Fail(instanceId.error());
      const UsbInstanceId usb = ParseUsbInstanceId(WideToUtf8(*instanceId));

      PortInfo port;
      port.name = WideToUtf8(name);
      port.isUsb = usb.isUsb;
      port.vendorId = usb.vendorId;
      port.productId = usb.productId;
      port.serialNumber = usb.isInterface ? ParentSerial(api, device) : usb.serialNumber;
      port.description = Description(api, devices.get(), device);
      ports.push_back(std::move(port));
    }
  }
  return ports;
}

}  // namespace programmer
