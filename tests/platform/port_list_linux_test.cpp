#include "platform/port_list_linux.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace programmer {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A sysfs tree in a temporary directory, with the symlinks real sysfs has:
// class/tty/<name> -> ../../devices/.../<name>, <tty>/device -> the device
// the tty hangs off, <device>/driver -> the driver.
class FakeSysfs {
 public:
  FakeSysfs() : root_(fs::temp_directory_path() / ("fake-sysfs-" + std::to_string(::getpid()) + "-" + Next())) {
    fs::create_directories(root_ / "class" / "tty");
    fs::create_directories(root_ / "devices");
  }
  ~FakeSysfs() { fs::remove_all(root_); }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  const fs::path& root() const { return root_; }

  // A device directory below devices/, with attributes.
  fs::path Device(const std::string& path, std::vector<std::pair<std::string, std::string>> attributes = {}) {
    const fs::path dir = root_ / "devices" / path;
    fs::create_directories(dir);
    for (const auto& [name, value] : attributes) std::ofstream(dir / name) << value << "\n";
    return dir;
  }

  void Driver(const std::string& devicePath, const std::string& driver) {
    const fs::path dir = Device(devicePath);
    const fs::path target = root_ / "bus" / "drivers" / driver;
    fs::create_directories(target);
    fs::create_directory_symlink(fs::relative(target, dir), dir / "driver");
  }

  // A tty whose own directory is <parent>/tty/<name> (or <parent>/<name> for
  // old layouts), with `device` pointing at `devicePath` when given.
  void Tty(const std::string& name, const std::string& parent, const std::string& devicePath,
           std::vector<std::pair<std::string, std::string>> attributes = {}) {
    const fs::path dir = Device(parent + "/tty/" + name, std::move(attributes));
    if (!devicePath.empty()) {
      fs::create_directory_symlink(fs::relative(root_ / "devices" / devicePath, dir), dir / "device");
    }
    const fs::path link = root_ / "class" / "tty" / name;
    fs::create_directory_symlink(fs::relative(dir, link.parent_path()), link);
  }

  // A USB device with its interface, as a CDC ACM modem shows it.
  void AcmPort(const std::string& name, const std::string& usbDevice,
               std::vector<std::pair<std::string, std::string>> identity) {
    Device(usbDevice, std::move(identity));
    const std::string interface = usbDevice + "/" + fs::path(usbDevice).filename().string() + ":1.0";
    Device(interface, {{"bInterfaceClass", "02"}});
    Driver(interface, "cdc_acm");
    Tty(name, interface, interface, {{"dev", "166:0"}});
  }

 private:
  static std::string Next() {
    static int counter = 0;
    return std::to_string(++counter);
  }
  fs::path root_;
};

constexpr const char* kHub = "pci0000:00/0000:00:14.0/usb1";

std::vector<std::string> Names(const std::vector<PortInfo>& ports) {
  std::vector<std::string> names;
  for (const auto& port : ports) names.push_back(port.name);
  return names;
}

const PortInfo* Find(const std::vector<PortInfo>& ports, const std::string& name) {
  for (const auto& port : ports) {
    if (port.name == name) return &port;
  }
  return nullptr;
}

class PortListLinux : public ::testing::Test {
 protected:
  PortListLinux() {
    // The root hub carries ids of its own; a port must take those of the
    // nearest USB device instead.
    sysfs.Device(kHub, {{"idVendor", "1d6b"}, {"idProduct", "0002"}, {"product", "xHCI Host Controller"}});
  }
  FakeSysfs sysfs;
};

TEST_F(PortListLinux, UsbPortsCarryTheIdentityOfTheirUsbDevice) {
  sysfs.AcmPort("ttyACM0", std::string(kHub) + "/1-2",
                {{"idVendor", "04d8"}, {"idProduct", "ecff"}, {"serial", "A1B2C3"}, {"product", "Amplifier Link"},
                 {"manufacturer", "Maker"}});
  // A usb-serial adapter: the tty hangs off the converter's port device
  // below the interface.
  sysfs.Device(std::string(kHub) + "/1-3", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"manufacturer", "Bridge"}});
  sysfs.Device(std::string(kHub) + "/1-3/1-3:1.0/ttyUSB0");
  sysfs.Driver(std::string(kHub) + "/1-3/1-3:1.0/ttyUSB0", "ftdi_sio");
  sysfs.Tty("ttyUSB0", std::string(kHub) + "/1-3/1-3:1.0/ttyUSB0", std::string(kHub) + "/1-3/1-3:1.0/ttyUSB0");

  auto ports = ListSerialPortsFromSysfs(sysfs.root());
  ASSERT_TRUE(ports) << ports.error().message;
  ASSERT_THAT(Names(*ports), ElementsAre("/dev/ttyACM0", "/dev/ttyUSB0"));

  const PortInfo& acm = (*ports)[0];
  EXPECT_TRUE(acm.isUsb);
  EXPECT_EQ(acm.vendorId, "04d8");
  EXPECT_EQ(acm.productId, "ecff");
  EXPECT_EQ(acm.serialNumber, "A1B2C3");
  EXPECT_EQ(acm.description, "Amplifier Link");

  const PortInfo& usb = (*ports)[1];
  EXPECT_TRUE(usb.isUsb);
  EXPECT_EQ(usb.vendorId, "0403");
  EXPECT_EQ(usb.productId, "6001");
  EXPECT_EQ(usb.serialNumber, "");
  EXPECT_EQ(usb.description, "Bridge");  // no product text: the maker's name
}

TEST_F(PortListLinux, OnlyTtysWithRealHardwareAreListed) {
  // Virtual consoles and the pty multiplexer have no device.
  for (const char* name : {"tty", "tty0", "tty1", "console", "ptmx"}) sysfs.Tty(name, "virtual", "");
  // Legacy 8250 placeholders, in the old layout (device = the platform
  // device) and the newer one (device = a port below the controller).
  sysfs.Device("platform/serial8250");
  sysfs.Driver("platform/serial8250", "serial8250");
  sysfs.Tty("ttyS1", "platform/serial8250", "platform/serial8250", {{"type", "0"}});
  sysfs.Device("platform/serial8250/serial8250:0/serial8250:0.2");
  sysfs.Driver("platform/serial8250/serial8250:0/serial8250:0.2", "port");
  sysfs.Tty("ttyS2", "platform/serial8250/serial8250:0/serial8250:0.2", "platform/serial8250/serial8250:0/serial8250:0.2",
            {{"type", "0"}});
  // An 8250 port the legacy probe did find a UART for.
  sysfs.Tty("ttyS3", "platform/serial8250/serial8250:0/serial8250:0.3", "platform/serial8250", {{"type", "4"}});
  // The built-in port, found through its firmware description.
  sysfs.Device("pnp0/00:05");
  sysfs.Driver("pnp0/00:05", "serial");
  sysfs.Tty("ttyS0", "pnp0/00:05", "pnp0/00:05", {{"type", "4"}});
  // A type-0 port that no 8250 driver owns is not a legacy placeholder.
  sysfs.Device("platform/soc/fe201000.serial");
  sysfs.Driver("platform/soc/fe201000.serial", "uart-pl011");
  sysfs.Tty("ttyAMA0", "platform/soc/fe201000.serial", "platform/soc/fe201000.serial", {{"type", "0"}});

  auto ports = ListSerialPortsFromSysfs(sysfs.root());
  ASSERT_TRUE(ports) << ports.error().message;
  EXPECT_THAT(Names(*ports), ElementsAre("/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyS3"));
  for (const auto& port : *ports) {
    SCOPED_TRACE(port.name);
    EXPECT_FALSE(port.isUsb);
    EXPECT_EQ(port.vendorId, "");
    EXPECT_EQ(port.productId, "");
  }
}

TEST_F(PortListLinux, PortsAreInNaturalOrderUnderTheGivenDeviceRoot) {
  int n = 2;
  for (const char* name : {"ttyACM10", "ttyUSB1", "ttyACM2", "ttyACM1"}) {
    sysfs.AcmPort(name, std::string(kHub) + "/1-" + std::to_string(n++), {{"idVendor", "04D8"}, {"idProduct", "000A"}});
  }
  auto ports = ListSerialPortsFromSysfs(sysfs.root(), "/run/devices");
  ASSERT_TRUE(ports) << ports.error().message;
  EXPECT_THAT(Names(*ports),
              ElementsAre("/run/devices/ttyACM1", "/run/devices/ttyACM2", "/run/devices/ttyACM10", "/run/devices/ttyUSB1"));
  const PortInfo* port = Find(*ports, "/run/devices/ttyACM10");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->vendorId, "04D8");  // as sysfs spells it
  EXPECT_EQ(port->productId, "000A");
}

TEST_F(PortListLinux, AnEmptyClassListsNothingAndAMissingOneFails) {
  auto empty = ListSerialPortsFromSysfs(sysfs.root());
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_THAT(*empty, IsEmpty());

  auto missing = ListSerialPortsFromSysfs(sysfs.root() / "nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Error while enumerating serial ports: No such file or directory");
}

TEST(NaturalLess, ComparesDigitRunsAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"ttyACM2", "ttyACM10", true},  {"ttyACM10", "ttyACM2", false}, {"ttyACM9", "ttyS0", true},
      {"ttyS1", "ttyS1", false},      {"ttyS", "ttyS0", true},        {"ttyUSB0", "ttyACM0", false},
      {"tty2a", "tty10", true},       {"ttyS01", "ttyS2", true},      {"ttyS100", "ttyS99", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " < " + c.b);
    EXPECT_EQ(NaturalLess(c.a, c.b), c.less);
  }
}

}  // namespace
}  // namespace programmer
