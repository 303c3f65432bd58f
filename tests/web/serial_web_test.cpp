// The browser's serial port over a scripted relay: how the core's contract
// (a read waits for a byte or fails at its deadline, a write hands every byte
// over or fails with a timeout, an unplug ends a pending read with an error)
// maps onto the relay's answers, the words of a failed open, and the search
// for a device that went away and came back as a new port.

#include <emscripten.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "link/returned_port.hpp"
#include "platform/port_list.hpp"
#include "platform/serial_port.hpp"
#include "platform/serial_web.hpp"

namespace programmer {
namespace {

// A relay whose device answers "<!02>" to "#", and whose behaviour the
// test sets: "openFails" names the exception of a failed open, "silent"
// never answers, "unplugAfterMs" ends the pending read with the browser's
// loss, "stall" never takes a write, "queueFull" makes every write wait,
// "drain" is what the relay's drain gives: "stalls" (false after the wait) or
// "fails" (a queued write refused) or "lost" (the device went away). "away" makes the named port's
// device gone: its "lists" are the ports that returned() reports, one list
// per call (the last one stays), arrival() reports a connect while another
// list is due, and pick() gives "picked" (a port, or null).
EM_JS(void, InstallRelay, (const char* behaviourText), {
  const behaviour = JSON.parse(UTF8ToString(behaviourText));
  const fail = (name, message) => { const e = new Error(message); e.name = name; return e; };
  const relay = { log: [], inbox: [] };
  relay.list = async () => [{ name: "USB 04D8:ECFF", usbVendorId: 0x04d8, usbProductId: 0xecff },
                            { name: "Other", usbVendorId: 0x1234, usbProductId: 0x5678 },
                            { name: "Bluetooth" }];
  relay.open = async (name, options) => {
    relay.log.push("open " + name + " " + JSON.stringify(options));
    if (behaviour.openFails) throw fail(behaviour.openFails, "the browser's words");
    return 7;
  };
  relay.answer = (bytes) => {
    if (!behaviour.silent && new TextDecoder().decode(bytes) === "#") relay.inbox.push(new TextEncoder().encode("<!02>"));
  };
  relay.writeNow = (handle, bytes) => {
    if (behaviour.queueFull || behaviour.stall) return false;
    relay.log.push("writeNow " + new TextDecoder().decode(bytes));
    relay.answer(bytes);
    return true;
  };
  relay.write = async (handle, bytes, waitMs) => {
    relay.log.push("write " + new TextDecoder().decode(bytes) + " " + waitMs);
    if (behaviour.stall) return new Promise((resolve) => setTimeout(() => resolve(false), 10));
    relay.answer(bytes);
    return true;
  };
  relay.readNow = (handle, max) => (relay.inbox.length ? relay.inbox.shift().subarray(0, max) : null);
  relay.read = async (handle, max, waitMs) => {
    relay.log.push("read " + (waitMs > 0 ? "waits" : "no wait"));
    if (behaviour.unplugAfterMs !== undefined) {
      await new Promise((resolve) => setTimeout(resolve, behaviour.unplugAfterMs));
      throw fail("NetworkError", "The device has been lost.");
    }
    await new Promise((resolve) => setTimeout(resolve, Math.min(waitMs, 50)));
    return relay.readNow(handle, max);
  };
  relay.drain = async (handle, waitMs) => {
    relay.log.push("drain " + waitMs);
    if (behaviour.drain === "fails") throw fail("UnknownError", "The write was rejected.");
    if (behaviour.drain === "lost") throw fail("NetworkError", "The device has been lost.");
    return behaviour.drain !== "stalls";
  };
  relay.close = async (handle) => { relay.log.push("close " + handle); };
  const away = behaviour.away;
  relay.returned = async (name) => {
    if (!away) return null;
    relay.log.push("returned " + name);
    return away.lists.length > 1 ? away.lists.shift() : away.lists[0];
  };
  relay.arrival = async (waitMs) => {
    relay.log.push("arrival " + (waitMs > 9000 && waitMs <= 10000 ? "within 10 s" : waitMs));
    return away.lists.length > 1;
  };
  relay.pick = async (waitMs) => {
    relay.log.push("pick " + waitMs);
    return away.picked;
  };
  relay.adopt = (name, id) => { relay.log.push("adopt " + name + " " + id); };
  Module.serialRelay = relay;
});

// What the relay was asked, one call per line.
EM_JS(char*, RelayLog, (), {
  const text = Module.serialRelay.log.join("\n");
  const size = lengthBytesUTF8(text) + 1;
  const copy = _malloc(size);
  stringToUTF8(text, copy, size);
  return copy;
});

std::string TakeRelayLog() {
  char* text = RelayLog();
  std::string log(text);
  free(text);
  return log;
}

Deadline In(std::chrono::milliseconds wait) { return std::chrono::steady_clock::now() + wait; }

TEST(WebSerialPort, OpensWritesAndReadsWithoutWaitingWhenTheBytesAreThere) {
  InstallRelay("{}");
  auto port = OpenSerialPort("USB 04D8:ECFF", LineSettings{});
  ASSERT_TRUE(port) << port.error().message;
  ASSERT_TRUE((*port)->Write("#"));
  char buffer[16];
  const auto got = (*port)->Read(buffer, In(std::chrono::milliseconds(100)));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(std::string(buffer, *got), "<!02>");
  EXPECT_TRUE((*port)->Close());
  EXPECT_TRUE((*port)->Close());  // a second close does nothing
  EXPECT_EQ(TakeRelayLog(),
            "open USB 04D8:ECFF {\"baudRate\":115200,\"dataBits\":8,\"parity\":\"none\",\"stopBits\":1,"
            "\"flowControl\":\"none\"}\nwriteNow #\nclose 7");
}

TEST(WebSerialPort, AFullQueueMakesTheWriteWaitWithTheStallLimit) {
  InstallRelay("{\"queueFull\":true}");
  auto port = OpenSerialPort("USB 04D8:ECFF", LineSettings{});
  ASSERT_TRUE(port);
  ASSERT_TRUE((*port)->Write("#"));
  EXPECT_NE(TakeRelayLog().find("write # 5000"), std::string::npos);
}

TEST(WebSerialPort, AStalledWriteFailsWithTheTimeout) {
  InstallRelay("{\"stall\":true}");
  auto port = OpenSerialPort("USB 04D8:ECFF", LineSettings{});
  ASSERT_TRUE(port);
  const auto written = (*port)->Write("#");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ErrorKind::Timeout);
  EXPECT_EQ(written.error().message, "Timeout: the port took no data for 5 s");
}

TEST(WebSerialPort, DrainWaitsAtMostTheStallLimitAndReportsAFailedWrite) {
  const struct {
    const char* behaviour;
    bool drained;
    ErrorKind kind;
    const char* message;
    bool closed;  // the port is closed by the failure
  } cases[] = {
      {"{}", true, ErrorKind::Generic, "", false},
      {"{\"drain\":\"stalls\"}", false, ErrorKind::Timeout, "Timeout: the port took no data for 5 s", false},
      // A refused write fails the port; only the browser's NetworkError says that the device went away.
      {"{\"drain\":\"fails\"}", false, ErrorKind::Generic, "The write was rejected.", true},
      {"{\"drain\":\"lost\"}", false, ErrorKind::Lost, "The device has been lost.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    InstallRelay(c.behaviour);
    auto port = OpenSerialPort("USB 04D8:ECFF", LineSettings{});
    ASSERT_TRUE(port);
    ASSERT_TRUE((*port)->Write("#"));
    const auto drained = (*port)->Drain();
    EXPECT_EQ(drained.has_value(), c.drained);
    if (!drained) {
      EXPECT_EQ(drained.error().kind, c.kind);
      EXPECT_EQ(drained.error().message, c.message);
    }
    const std::string log = TakeRelayLog();
    EXPECT_NE(log.find("writeNow #\ndrain 5000"), std::string::npos) << log;
    EXPECT_EQ(log.find("close 7") != std::string::npos, c.closed) << log;
  }
}

TEST(WebSerialPort, ASilentDeviceFailsTheReadAtItsDeadline) {
  InstallRelay("{\"silent\":true}");
  auto port = OpenSerialPort("USB 04D8:ECFF", LineSettings{});
  ASSERT_TRUE(port);
  ASSERT_TRUE((*port)->Write("#"));
  char buffer[16];
  const auto started = std::chrono::steady_clock::now();
  const auto got = (*port)->Read(buffer, In(std::chrono::milliseconds(30)));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST(WebSerialPort, AnUnplugEndsThePendingReadAndClosesThePort) {
  InstallRelay("{\"unplugAfterMs\":20}");
  auto port = OpenSerialPort("USB 04D8:ECFF", LineSettings{});
  ASSERT_TRUE(port);
  char buffer[16];
  const auto got = (*port)->Read(buffer, In(std::chrono::seconds(10)));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::Lost);
  EXPECT_EQ(got.error().message, "The device has been lost.");
  EXPECT_NE(TakeRelayLog().find("close 7"), std::string::npos);
  const auto again = (*port)->Write("#");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Serial port not open");
}

TEST(WebSerialPort, AFailedOpenSpeaksAsTheOtherPlatforms) {
  const struct {
    const char* exception;
    const char* message;
  } cases[] = {
      {"NotFoundError", "Serial port not found"},
      {"InvalidStateError", "Serial port already open in this page"},
      {"NetworkError", "the browser's words"},
      {"TypeError", "Invalid serial port"},
      {"AbortError", "the browser's words"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exception);
    InstallRelay((std::string("{\"openFails\":\"") + c.exception + "\"}").c_str());
    const auto port = OpenSerialPort("USB 04D8:ECFF", LineSettings{});
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error().message, c.message);
  }
}

// The ports that the relay reports: the amplifier's bootloader, another
// device of its vendor, and a stranger.
#define AMPLIFIER(id) "{\"id\":" #id ",\"usbVendorId\":1240,\"usbProductId\":60671}"
#define SAME_VENDOR(id) "{\"id\":" #id ",\"usbVendorId\":1240,\"usbProductId\":10}"
#define STRANGER(id) "{\"id\":" #id ",\"usbVendorId\":4660,\"usbProductId\":22136}"
#define BLUETOOTH(id) "{\"id\":" #id "}"

constexpr const char* kOpenLine =
    "open USB 04D8:ECFF {\"baudRate\":115200,\"dataBits\":8,\"parity\":\"none\",\"stopBits\":1,"
    "\"flowControl\":\"none\"}";

TEST(WebSerialPort, ADeviceThatWentAwayIsOpenedOnlyAsTheOnePortWithTheAmplifiersIdentity) {
  const struct {
    const char* what;
    const char* away;
    const char* opened;  // nullptr: "Serial port not found"
    const char* calls;   // what the relay was asked before the open, one call per line
  } cases[] = {
      {"back at once among strangers",
       "{\"lists\":[[" STRANGER(1) "," BLUETOOTH(2) "," AMPLIFIER(3) "]]}", "3",
       "returned USB 04D8:ECFF\nadopt USB 04D8:ECFF 3"},
      {"a stranger first, then the amplifier connects",
       "{\"lists\":[[" STRANGER(1) "],[" STRANGER(1) "," AMPLIFIER(4) "]]}", "4",
       "returned USB 04D8:ECFF\narrival within 10 s\nreturned USB 04D8:ECFF\nadopt USB 04D8:ECFF 4"},
      {"nothing within the wait: the user picks the amplifier",
       "{\"lists\":[[" STRANGER(1) "]],\"picked\":" AMPLIFIER(9) "}", "9",
       "returned USB 04D8:ECFF\narrival within 10 s\nreturned USB 04D8:ECFF\npick 60000\nadopt USB 04D8:ECFF 9"},
      {"nothing within the wait: the user picks a stranger",
       "{\"lists\":[[]],\"picked\":" STRANGER(9) "}", nullptr,
       "returned USB 04D8:ECFF\narrival within 10 s\nreturned USB 04D8:ECFF\npick 60000"},
      {"nothing within the wait: the user cancels",
       "{\"lists\":[[]],\"picked\":null}", nullptr,
       "returned USB 04D8:ECFF\narrival within 10 s\nreturned USB 04D8:ECFF\npick 60000"},
      {"two look like the amplifier: the user is asked at once",
       "{\"lists\":[[" AMPLIFIER(1) "," SAME_VENDOR(2) "]],\"picked\":" SAME_VENDOR(2) "}", "2",
       "returned USB 04D8:ECFF\npick 60000\nadopt USB 04D8:ECFF 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InstallRelay((std::string("{\"away\":") + c.away + "}").c_str());
    const auto port = OpenWebSerialPort("USB 04D8:ECFF", LineSettings{}, ChooseReturnedPort);
    const std::string log = TakeRelayLog();
    if (c.opened) {
      ASSERT_TRUE(port) << port.error().message;
      EXPECT_EQ(log, std::string(c.calls) + "\n" + kOpenLine);
    } else {
      ASSERT_FALSE(port);
      EXPECT_EQ(port.error().message, "Serial port not found");
      EXPECT_EQ(log, c.calls);
    }
  }
}

TEST(WebSerialPort, WithoutARuleADeviceThatWentAwayIsNotFoundAndNobodyIsAsked) {
  InstallRelay("{\"away\":{\"lists\":[[" AMPLIFIER(3) "]],\"picked\":" AMPLIFIER(3) "}}");
  const auto port = OpenSerialPort("USB 04D8:ECFF", LineSettings{});
  ASSERT_FALSE(port);
  EXPECT_EQ(port.error().message, "Serial port not found");
  EXPECT_EQ(TakeRelayLog(), "returned USB 04D8:ECFF");
}

TEST(WebPortList, ListsThePagesPortsWithTheirUsbIds) {
  InstallRelay("{}");
  const auto ports = ListSerialPorts();
  ASSERT_TRUE(ports) << ports.error().message;
  ASSERT_EQ(ports->size(), 3u);
  EXPECT_EQ((*ports)[0].name, "USB 04D8:ECFF");
  EXPECT_TRUE((*ports)[0].isUsb);
  EXPECT_EQ((*ports)[0].vendorId, "04D8");
  EXPECT_EQ((*ports)[0].productId, "ECFF");
  EXPECT_EQ((*ports)[1].vendorId, "1234");
  EXPECT_FALSE((*ports)[2].isUsb);
  EXPECT_EQ((*ports)[2].vendorId, "");
}

}  // namespace
}  // namespace programmer
