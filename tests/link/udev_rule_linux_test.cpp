// The shipped udev rule against the port search: the rule must open exactly
// the ports that the search tries (vendor id alone, product id alone) and
// keep ModemManager off the same devices. No udev runs in the tests, so a
// small model of udev (udev_rules_model.hpp) applies the rule to devices
// that look as sysfs shows them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/format.hpp"
#include "link/target_usb_id.hpp"
#include "link/udev_rules_model.hpp"
#include "support/target_usb_ids.hpp"

namespace programmer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SysfsIdText;
using testing::udev::Apply;
using testing::udev::Device;
using testing::udev::Outcome;
using testing::udev::ParseRules;

const std::filesystem::path kRulesFolder = PG_SOURCE_DIR "/packaging/udev";

const std::string kVid = SysfsIdText(kTargetVendorId);
const std::string kPid = SysfsIdText(kTargetProductId);

std::filesystem::path RuleFile() {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(kRulesFolder)) {
    if (entry.path().extension() == ".rules") found.push_back(entry.path());
  }
  if (found.size() != 1) ADD_FAILURE() << "expected one .rules file in " << kRulesFolder << ", found " << found.size();
  return found.empty() ? std::filesystem::path() : found.front();
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A CDC-ACM device as sysfs shows it: the USB device, its communication
// interface with the tty below it, and a second interface with a hidraw node
// (another kind of device node of the same USB device).
struct UsbSerialDevice {
  UsbSerialDevice(const std::string& vid, const std::string& pid) {
    usb = {.kernel = "1-2", .subsystem = "usb", .driver = "usb",
           .attrs = {{"idVendor", vid}, {"idProduct", pid}}, .props = {{"DEVTYPE", "usb_device"}}};
    acm = {.kernel = "1-2:1.0", .subsystem = "usb", .driver = "cdc_acm",
           .attrs = {{"bInterfaceClass", "02"}}, .props = {{"DEVTYPE", "usb_interface"}}, .parent = &usb};
    tty = {.kernel = "ttyACM0", .subsystem = "tty", .driver = "", .attrs = {{"dev", "166:0"}}, .props = {}, .parent = &acm};
    hid = {.kernel = "1-2:1.2", .subsystem = "usb", .driver = "usbhid",
           .attrs = {{"bInterfaceClass", "03"}}, .props = {{"DEVTYPE", "usb_interface"}}, .parent = &usb};
    hidraw = {.kernel = "hidraw0", .subsystem = "hidraw", .driver = "", .attrs = {{"dev", "241:0"}}, .props = {}, .parent = &hid};
  }
  UsbSerialDevice(const UsbSerialDevice&) = delete;
  UsbSerialDevice& operator=(const UsbSerialDevice&) = delete;

  Device usb, acm, tty, hid, hidraw;
};

std::string Describe(const Outcome& o) {
  std::ostringstream text;
  text << "{";
  for (const auto& [key, value] : o.assigned) text << " " << key << "=" << value;
  for (const auto& tag : o.tags) text << " TAG+=" << tag;
  for (const auto& [key, value] : o.env) text << " ENV{" << key << "}=" << value;
  text << " }";
  return text.str();
}

const Outcome kNothing{};
const Outcome kPortAccess{.assigned = {{"GROUP", "dialout"}, {"MODE", "0660"}}, .tags = {"uaccess"}, .env = {}};
const Outcome kModemManagerIgnores{.assigned = {}, .tags = {}, .env = {{"ID_MM_DEVICE_IGNORE", "1"}}};

// Every way in which the rules text treats the devices otherwise than the
// search: one line per device node, event and USB identity that comes out
// wrong. Empty when the rule matches exactly the search's two shapes.
std::vector<std::string> Deviations(const std::string& rulesText) {
  const auto parsed = ParseRules(rulesText);
  if (!parsed.error.empty()) return {parsed.error};

  struct Shape {
    std::string name;
    std::string vid;
    std::string pid;
    bool target;  // what the search would try
  };
  const std::vector<Shape> shapes{
      {"both ids", kVid, kPid, true},
      {"vendor id only", kVid, "0001", true},
      {"product id only", "1234", kPid, true},
      {"neither id", "1234", "5678", false},
      {"ids one off in the last digit", SysfsIdText(kTargetVendorId + 1), SysfsIdText(kTargetProductId - 1), false},
      {"ids one off in the first digit", SysfsIdText(kTargetVendorId ^ 0x1000), SysfsIdText(kTargetProductId ^ 0x1000),
       false},
  };
  std::vector<std::string> found;
  auto check = [&](const std::string& where, const Device& device, const std::string& action, const Outcome& want) {
    std::string error;
    const Outcome got = Apply(parsed.rules, device, action, error);
    if (!error.empty()) {
      found.push_back(error);
    } else if (!(got == want)) {
      found.push_back(where + ", " + action + ": " + Describe(got) + ", expected " + Describe(want));
    }
  };
  // "change" too: the package's install script re-triggers the ttys so.
  for (const std::string action : {"add", "change"}) {
    for (const Shape& shape : shapes) {
      const UsbSerialDevice dev(shape.vid, shape.pid);
      const std::string ids = shape.name + " (" + shape.vid + ":" + shape.pid + ")";
      check(ids + ", the tty", dev.tty, action, shape.target ? kPortAccess : kNothing);
      check(ids + ", the USB device", dev.usb, action, shape.target ? kModemManagerIgnores : kNothing);
      check(ids + ", its tty's interface", dev.acm, action, kNothing);
      check(ids + ", a hidraw node of it", dev.hidraw, action, kNothing);
      check(ids + ", its hidraw's interface", dev.hid, action, kNothing);
    }
    const Device platform{
        .kernel = "serial8250", .subsystem = "platform", .driver = "serial8250", .attrs = {}, .props = {}};
    const Device builtIn{.kernel = "ttyS0", .subsystem = "tty", .driver = "", .attrs = {{"dev", "4:64"}}, .props = {},
                         .parent = &platform};
    check("a built-in serial port", builtIn, action, kNothing);
  }
  return found;
}

TEST(UdevRule, NamesTheIdsOfTheSearchAndNoOthers) {
  const auto parsed = ParseRules(ReadText(RuleFile()));
  ASSERT_EQ(parsed.error, "");
  std::set<std::string> vendors;
  std::set<std::string> products;
  for (const auto& rule : parsed.rules) {
    for (const auto& key : rule.keys) {
      if (key.attr == "idVendor") vendors.insert(key.value);
      if (key.attr == "idProduct") products.insert(key.value);
    }
  }
  EXPECT_THAT(vendors, ElementsAre(kVid));
  EXPECT_THAT(products, ElementsAre(kPid));
}

TEST(UdevRule, OpensExactlyThePortsTheSearchTriesAndKeepsModemManagerOff) {
  EXPECT_THAT(Deviations(ReadText(RuleFile())), IsEmpty());
}

// The check above, given rules that narrow or widen the shipped one, must
// find them out. Each edit is made to the shipped text, so it must apply.
TEST(UdevRule, TheCheckFindsANarrowedOrWidenedRule) {
  const std::string shipped = ReadText(RuleFile());
  const std::string vendorTty = "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"" + kVid + "\"";
  const std::string productTty = "SUBSYSTEM==\"tty\", ATTRS{idProduct}==\"" + kPid + "\"";
  const std::string productUsb = "ATTR{idProduct}==\"" + kPid + "\"";
  struct Edit {
    std::string name;
    std::string from;
    std::string to;
  };
  const Edit edits[] = {
      {"both ids required for the tty", vendorTty, vendorTty + ", ATTRS{idProduct}==\"" + kPid + "\""},
      {"the vendor id as a pattern", vendorTty, "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"" + kVid.substr(0, 3) + "?\""},
      {"every tty", vendorTty, "SUBSYSTEM==\"tty\""},
      {"access for any device node", productTty, "ATTRS{idProduct}==\"" + kPid + "\""},
      {"the product shape without uaccess", productTty + ", GROUP=\"dialout\", MODE=\"0660\", TAG+=\"uaccess\"",
       productTty + ", GROUP=\"dialout\", MODE=\"0660\""},
      {"a mode for everyone", "MODE=\"0660\"", "MODE=\"0666\""},
      {"added ports only", vendorTty, "ACTION==\"add\", " + vendorTty},
      {"ModemManager told for the vendor shape only", productUsb, "ATTR{idProduct}==\"none\""},
      {"ModemManager told on the tty instead", "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\"",
       "SUBSYSTEM==\"tty\""},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const std::size_t at = shipped.find(edit.from);
    ASSERT_NE(at, std::string::npos) << "the shipped rule no longer holds: " << edit.from;
    std::string edited = shipped;
    for (std::size_t pos = at; pos != std::string::npos; pos = edited.find(edit.from, pos + edit.to.size())) {
      edited.replace(pos, edit.from.size(), edit.to);
    }
    EXPECT_THAT(Deviations(edited), ::testing::Not(IsEmpty()));
  }
}

// udev reads the rules files of all its folders in the order of their names.
// The uaccess tag is read by systemd's 71-seat.rules and 73-seat-late.rules;
// Debian 12's modemmanager ships 77-mm-*.rules and 80-mm-candidate.rules.
TEST(UdevRule, ComesBeforeTheSeatAndModemManagerRules) {
  const std::string name = RuleFile().filename().string();
  for (const std::string later : {"71-seat.rules", "73-seat-late.rules", "77-mm-", "80-mm-candidate.rules"}) {
    EXPECT_LT(name, later);
  }
}

}  // namespace
}  // namespace programmer
