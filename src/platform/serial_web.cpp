// The serial port in a browser: a port that Web Serial granted the page,
// reached through the page's serial relay (Module.serialRelay). The relay's
// calls are asynchronous; Asyncify suspends the core while one runs, so that
// the port keeps the blocking contract of serial_port.hpp.

#include "platform/serial_web.hpp"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/serial_port.hpp"
#include "platform/serial_timeouts.hpp"
#include "platform/web_relay.hpp"

namespace programmer {
namespace {

// Each call below goes through Module.relayCall (web_relay.js): a failure of
// the relay returns -1 (or null) and leaves its text in the failure buffer.

// Opens the port by name; returns its handle, or -1 with the failure text.
EM_ASYNC_JS(int, WebSerialOpen,
            (const char* name, int baudRate, int dataBits, int parity, int stopBits, char* failure, int room), {
  const options = {baudRate, dataBits, parity : parity ? "even" : "none", stopBits, flowControl : "none"};
  return Module.relayCall(failure, room, -1, () => Module.serialRelay.open(UTF8ToString(name), options));
});

// Takes bytes already read, without waiting: their count, 0 when none are
// there, or -1 with the failure text.
EM_JS(int, WebSerialReadNow, (int handle, char* into, int size, char* failure, int room), {
  return Module.relayCall(failure, room, -1, () => {
    const bytes = Module.serialRelay.readNow(handle, size);
    if (bytes === null) return 0;
    HEAPU8.set(bytes, into);
    return bytes.length;
  });
});

// Reads up to size bytes: their count, 0 when the wait ran out, or -1 with
// the failure text. One promise reaction between the stream's read and the
// core's resumption: the relay's read() promise hands the bytes over here.
EM_ASYNC_JS(int, WebSerialRead, (int handle, char* into, int size, double waitMs, char* failure, int room), {
  return Module.relayCall(failure, room, -1, () => Module.serialRelay.read(handle, size, waitMs).then((bytes) => {
    if (bytes === null) return 0;
    HEAPU8.set(bytes.subarray(0, size), into);
    return Math.min(bytes.length, size);
  }));
});

// Queues the bytes on the port without waiting: 1 when queued, 0 when the
// queue is full and the caller must wait, -1 with the failure text.
EM_JS(int, WebSerialWriteNow, (int handle, const char* bytes, int size, char* failure, int room), {
  return Module.relayCall(failure, room, -1, () => Module.serialRelay.writeNow(handle, HEAPU8.slice(bytes, bytes + size)) ? 1 : 0);
});

// Hands every byte over: 1 when done, 0 when the port took nothing for waitMs, -1 with the failure text.
EM_ASYNC_JS(int, WebSerialWrite, (int handle, const char* bytes, int size, double waitMs, char* failure, int room), {
  const copy = HEAPU8.slice(bytes, bytes + size);
  return Module.relayCall(failure, room, -1, async () => (await Module.serialRelay.write(handle, copy, waitMs)) ? 1 : 0);
});

// Waits for the queued writes: 1 when the port took them all, 0 when it did
// not within waitMs, -1 with the failure text (a queued write's failure).
EM_ASYNC_JS(int, WebSerialDrain, (int handle, double waitMs, char* failure, int room), {
  return Module.relayCall(failure, room, -1, async () => (await Module.serialRelay.drain(handle, waitMs)) ? 1 : 0);
});

// Releases the port: 0, or -1 with the failure text.
EM_ASYNC_JS(int, WebSerialClose, (int handle, char* failure, int room), {
  return Module.relayCall(failure, room, -1, async () => { await Module.serialRelay.close(handle); return 0; });
});

// The failure text that a relay call left in its buffer.
WebFailure Failure(const char* text) { return ParseWebFailure(std::string(text)); }

// Where the system's text stands on the other platforms, the browser's message.
Error BrowserError(const WebFailure& failure) { return Error{failure.message}; }

// A failed open in the words of the other platforms where Web Serial's
// exception means the same:
//   NotFoundError      no port of that name, or its device went away and no
//                      port was found again            "Serial port not found"
//   InvalidStateError  the port is open in this page already (a page opens a
//                      port once)        "Serial port already open in this page"
//   TypeError          settings that the port cannot take  "Invalid serial port"
// Anything else keeps the browser's text: a NetworkError ("Failed to open
// serial port.") comes both from a port that another program holds and from
// one that the user may not open, so it is not called busy.
Error OpenError(const WebFailure& failure) {
  if (failure.name == "NotFoundError") return Error{"Serial port not found"};
  if (failure.name == "InvalidStateError") return Error{"Serial port already open in this page"};
  if (failure.name == "TypeError") return Error{"Invalid serial port"};
  return BrowserError(failure);
}

class WebSerialPort final : public SerialPort {
 public:
  explicit WebSerialPort(int handle) : handle_(handle) {}
  ~WebSerialPort() override { (void)Close(); }
  WebSerialPort(const WebSerialPort&) = delete;
  WebSerialPort& operator=(const WebSerialPort&) = delete;

  Result<void> Write(std::string_view bytes) override {
    if (handle_ < 0) return Fail("Serial port not open");
    char failure[kWebFailureRoom] = {};
    // Most writes only queue the bytes, as a system's write does; the core
    // waits (Asyncify) only while the port has a full queue.
    const int queued = WebSerialWriteNow(handle_, bytes.data(), static_cast<int>(bytes.size()), failure, sizeof failure);
    if (queued == 1) return {};
    if (queued < 0) return Gone(Failure(failure));
    const double waitMs = static_cast<double>(kWriteStallLimit.count());
    const int written =
        WebSerialWrite(handle_, bytes.data(), static_cast<int>(bytes.size()), waitMs, failure, sizeof failure);
    if (written == 1) return {};
    if (written == 0) return Fail(WriteStallError());
    return Gone(Failure(failure));
  }

  Result<std::size_t> Read(std::span<char> into, Deadline deadline) override {
    if (handle_ < 0) return Fail("Serial port not open");
    char failure[kWebFailureRoom] = {};
    const int size = static_cast<int>(std::min<std::size_t>(into.size(), 1 << 20));
    // Bytes already read are taken without suspending the core, and without
    // reading the clock (a call into the page).
    const int ready = WebSerialReadNow(handle_, into.data(), size, failure, sizeof failure);
    if (ready > 0) return static_cast<std::size_t>(ready);
    if (ready < 0) return Gone(Failure(failure));
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const double waitMs = static_cast<double>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    const int got = WebSerialRead(handle_, into.data(), size, waitMs, failure, sizeof failure);
    if (got > 0) return static_cast<std::size_t>(got);
    if (got == 0) return Fail(ReadTimeoutError());
    return Gone(Failure(failure));
  }

  Result<void> Drain() override {
    if (handle_ < 0) return Fail("Serial port not open");
    char failure[kWebFailureRoom] = {};
    const int drained = WebSerialDrain(handle_, static_cast<double>(kWriteStallLimit.count()), failure, sizeof failure);
    if (drained == 1) return {};
    if (drained == 0) return Fail(WriteStallError());
    return Gone(Failure(failure));
  }

  Result<void> Close() override {
    if (handle_ < 0) return {};
    const int handle = handle_;
    handle_ = -1;
    char failure[kWebFailureRoom] = {};
    if (WebSerialClose(handle, failure, sizeof failure) != 0) return Fail(BrowserError(Failure(failure)));
    return {};
  }

 private:
  // A port whose device went away, or whose stream failed, is closed and
  // reports the browser's text, as the other platforms report the system's.
  // Web Serial names a device that went away NetworkError; another failure
  // (a write the browser refused) leaves the device where it was.
  unexpected<Error> Gone(const WebFailure& failure) {
    (void)Close();
    return Fail(failure.message, failure.name == "NetworkError" ? ErrorKind::Lost : ErrorKind::Generic);
  }

  int handle_;
};

}  // namespace

Result<std::unique_ptr<SerialPort>> OpenWebSerialPort(const std::string& name, const LineSettings& settings,
                                                      const ReturnedPortRule& rule) {
  if (auto found = FindReturnedPort(name, rule); !found) return Fail(found.error());
  char failure[kWebFailureRoom] = {};
  const int handle = WebSerialOpen(name.c_str(), static_cast<int>(settings.baudRate), static_cast<int>(settings.dataBits),
                                   settings.parity ? 1 : 0, static_cast<int>(settings.stopBits), failure, sizeof failure);
  if (handle < 0) return Fail(OpenError(Failure(failure)));
  return std::unique_ptr<SerialPort>(std::make_unique<WebSerialPort>(handle));
}

Result<std::unique_ptr<SerialPort>> OpenSerialPort(const std::string& name, const LineSettings& settings) {
  return OpenWebSerialPort(name, settings, ReturnedPortRule());
}

}  // namespace programmer
