#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "platform/port_list.hpp"
#include "platform/win32_text.hpp"

namespace programmer {
namespace {

constexpr const wchar_t* kEnumRoot = L"SYSTEM\\CurrentControlSet\\Enum\\";
constexpr const wchar_t* kPortsClass = L"{4d36e978-e325-11ce-bfc1-08002be10318}";
constexpr const wchar_t* kModemClass = L"{4d36e96d-e325-11ce-bfc1-08002be10318}";

struct DeclaredDevice {
  std::wstring instanceId;             // below Enum, e.g. USB\VID_04D8&PID_ECFF\0001
  std::wstring classGuid;
  std::optional<std::wstring> portName;  // none: the device has no PortName value
};

// Devices declared in the registry the way the device manager records them;
// Wine's device setup functions list such devices as present. Removed again
// when the test ends.
class DeclaredDevices {
 public:
  bool Declare(const DeclaredDevice& device) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(kEnumRoot) + device.instanceId;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    created_.push_back(path);
    SetString(key, L"ClassGUID", device.classGuid);
    SetString(key, L"DeviceDesc", L"Test serial device");
    if (device.portName) {
      HKEY parameters = nullptr;
      if (RegCreateKeyExW(key, L"Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &parameters,
                          nullptr) == ERROR_SUCCESS) {
        SetString(parameters, L"PortName", *device.portName);
        RegCloseKey(parameters);
      }
    }
    RegCloseKey(key);
    return true;
  }

  ~DeclaredDevices() {
    for (const std::wstring& path : created_) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());  // subkeys and values
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
    }
  }

 private:
  static void SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  std::vector<std::wstring> created_;
};

const PortInfo* Find(const std::vector<PortInfo>& ports, const std::string& name) {
  const auto found = std::find_if(ports.begin(), ports.end(), [&](const PortInfo& p) { return p.name == name; });
  return found == ports.end() ? nullptr : &*found;
}

TEST(PortListWin32, ListsPortsOfThePortsClassWithTheirUsbIdentity) {
  if (!testing::RunningUnderWine()) GTEST_SKIP() << "declaring devices needs Wine's registry";
  DeclaredDevices devices;
  const DeclaredDevice declared[] = {
      {L"USB\\VID_04D8&PID_ECFF\\PGT0001", kPortsClass, L"COM71"},
      {L"FTDIBUS\\VID_0403+PID_6001+PGT0002A\\0000", kPortsClass, L"COM72"},
      {L"ACPI\\PNP0501\\PGT0003", kPortsClass, L"COM73"},
      {L"USB\\VID_1234&PID_5678\\PGT0004", kPortsClass, L"LPT7"},
      {L"USB\\VID_04D8&PID_ECFF\\PGT0005", kPortsClass, std::nullopt},
      {L"USB\\VID_04D8&PID_ECFF\\PGT0006", kModemClass, L"COM76"},
  };
  for (const DeclaredDevice& device : declared) {
    ASSERT_TRUE(devices.Declare(device)) << WideToUtf8(device.instanceId);
  }

  const auto ports = ListSerialPorts();
  ASSERT_TRUE(ports.has_value()) << ports.error().message;

  struct Expected {
    std::string name;
    bool isUsb;
    std::string vendorId, productId, serialNumber;
  };
  for (const Expected& e : {Expected{"COM71", true, "04D8", "ECFF", "PGT0001"},
                            Expected{"COM72", true, "0403", "6001", "PGT0002"},
                            Expected{"COM73", false, "", "", ""}}) {
    const PortInfo* port = Find(*ports, e.name);
    ASSERT_NE(port, nullptr) << e.name << " is missing";
    EXPECT_EQ(port->isUsb, e.isUsb) << e.name;
    EXPECT_EQ(port->vendorId, e.vendorId) << e.name;
    EXPECT_EQ(port->productId, e.productId) << e.name;
    EXPECT_EQ(port->serialNumber, e.serialNumber) << e.name;
    EXPECT_EQ(port->description, "Test serial device") << e.name;
  }
  // Not a COM name, no PortName, or a device of another class: left out.
  EXPECT_EQ(Find(*ports, "LPT7"), nullptr);
  EXPECT_EQ(Find(*ports, "COM76"), nullptr);
  for (const PortInfo& port : *ports) EXPECT_TRUE(port.name.starts_with("COM")) << port.name;
}

}  // namespace
}  // namespace programmer
