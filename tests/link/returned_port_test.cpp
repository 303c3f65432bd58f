#include "link/returned_port.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/target_usb_id.hpp"

namespace programmer {
namespace {

PortInfo Usb(std::string vendorId, std::string productId) {
  return PortInfo{"", true, std::move(vendorId), std::move(productId), "", ""};
}

const std::string kVid = UsbIdText(kTargetVendorId);
const std::string kPid = UsbIdText(kTargetProductId);

// The amplifier in either firmware, and ports that are not it.
const PortInfo kAmplifier = Usb(kVid, kPid);
const PortInfo kVendorOnly = Usb(kVid, "000A");    // the target's vendor id alone admits a port
const PortInfo kProductOnly = Usb("1234", kPid);   // so does its product id alone
const PortInfo kStranger = Usb("1234", "5678");
const PortInfo kNotUsb = PortInfo{"", false, kVid, kPid, "", ""};
const PortInfo kUnreadableIds = Usb("zz", "not hex");

using Kind = ReturnStep::Kind;

TEST(ReturnedPort, OpensOnlyTheOnePortThatShowsTheTargetsIdentity) {
  const struct {
    const char* what;
    std::vector<PortInfo> candidates;
    ReturnSearch search;
    Kind kind;
    std::size_t index;
  } cases[] = {
      {"nothing yet: wait", {}, ReturnSearch::Waiting, Kind::Wait, 0},
      {"nothing after the wait: ask", {}, ReturnSearch::WaitOver, Kind::Ask, 0},
      {"the user picked nothing", {}, ReturnSearch::Picked, Kind::NotFound, 0},
      {"the amplifier alone", {kAmplifier}, ReturnSearch::Waiting, Kind::Open, 0},
      {"the amplifier after a stranger", {kStranger, kAmplifier}, ReturnSearch::Waiting, Kind::Open, 1},
      {"the target's vendor id alone", {kStranger, kVendorOnly}, ReturnSearch::Waiting, Kind::Open, 1},
      {"the target's product id alone", {kProductOnly, kStranger}, ReturnSearch::WaitOver, Kind::Open, 0},
      {"a stranger only: wait for more", {kStranger}, ReturnSearch::Waiting, Kind::Wait, 0},
      {"a stranger only, the wait over: ask", {kStranger}, ReturnSearch::WaitOver, Kind::Ask, 0},
      {"a port without USB ids is no target", {kNotUsb}, ReturnSearch::Waiting, Kind::Wait, 0},
      {"ids that are no hexadecimal are no target", {kUnreadableIds}, ReturnSearch::WaitOver, Kind::Ask, 0},
      {"two fit: ask at once", {kAmplifier, kVendorOnly}, ReturnSearch::Waiting, Kind::Ask, 0},
      {"two fit after the wait: ask", {kStranger, kAmplifier, kAmplifier}, ReturnSearch::WaitOver, Kind::Ask, 0},
      {"the user picked the amplifier", {kAmplifier}, ReturnSearch::Picked, Kind::Open, 0},
      {"the user picked a stranger", {kStranger}, ReturnSearch::Picked, Kind::NotFound, 0},
      {"the user picked a port without USB ids", {kNotUsb}, ReturnSearch::Picked, Kind::NotFound, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReturnStep step = ChooseReturnedPort(c.candidates, c.search);
    EXPECT_EQ(step.kind, c.kind);
    if (c.kind == Kind::Open) {
      EXPECT_EQ(step.index, c.index);
    }
  }
}

}  // namespace
}  // namespace programmer
