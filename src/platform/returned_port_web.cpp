// The search for a device that came back as a new port (serial_web.hpp). The
// relay reports the ports that appeared since the device went away, wakes the
// search when one connects and asks the page for one; the rule decides.

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/serial_web.hpp"
#include "platform/web_relay.hpp"

namespace programmer {
namespace {

// How long the device may take to appear before the user is asked, and how
// long the page's Reconnect button then waits for its click.
constexpr std::chrono::milliseconds kReturnWait{10000};
constexpr std::chrono::milliseconds kPickWait{60000};

// null while the named port's device is there, else the ports that appeared
// since it went away ([{id, usbVendorId, usbProductId}]), as JSON text; or
// nullptr with the failure text.
EM_ASYNC_JS(char*, WebSerialReturned, (const char* name, char* failure, int room), {
  return Module.relayCall(failure, room, 0, async () => Module.relayText(await Module.serialRelay.returned(UTF8ToString(name))));
});

// 1 once a port connects, 0 when none did within waitMs, -1 with the failure text.
EM_ASYNC_JS(int, WebSerialArrival, (double waitMs, char* failure, int room), {
  return Module.relayCall(failure, room, -1, async () => (await Module.serialRelay.arrival(waitMs)) ? 1 : 0);
});

// The port that the user picks on the page ({id, usbVendorId, usbProductId})
// or null, as JSON text; or nullptr with the failure text.
EM_ASYNC_JS(char*, WebSerialPick, (double waitMs, char* failure, int room), {
  return Module.relayCall(failure, room, 0, async () => Module.relayText(await Module.serialRelay.pick(waitMs)));
});

// Puts the reported port under the name: 0, or -1 with the failure text.
EM_JS(int, WebSerialAdopt, (const char* name, int id, char* failure, int room), {
  return Module.relayCall(failure, room, -1, () => { Module.serialRelay.adopt(UTF8ToString(name), id); return 0; });
});

// Ports as the relay reports them: what the rule sees, and the relay's id of each.
struct Candidates {
  std::vector<PortInfo> ports;
  std::vector<int> ids;

  void Add(const nlohmann::json& port) {
    const auto id = port.is_object() ? port.find("id") : port.end();
    if (id == port.end() || !id->is_number_integer()) return;
    ports.push_back(RelayPortInfo(port));
    ids.push_back(id->get<int>());
  }
};

// The candidates, or none while the named port's device is there.
Result<std::optional<Candidates>> Returned(const std::string& name) {
  char failure[kWebFailureRoom] = {};
  const auto answer = TakeRelayJson(WebSerialReturned(name.c_str(), failure, sizeof failure), failure);
  if (!answer) return Fail(answer.error());
  if (answer->is_null()) return std::optional<Candidates>();
  Candidates candidates;
  if (answer->is_array()) {
    for (const nlohmann::json& port : *answer) candidates.Add(port);
  }
  return std::optional<Candidates>(std::move(candidates));
}

// Whether a port connected before the time ran out.
Result<bool> WaitForArrival(std::chrono::steady_clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  const double waitMs = static_cast<double>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  char failure[kWebFailureRoom] = {};
  const int arrived = WebSerialArrival(waitMs, failure, sizeof failure);
  if (arrived < 0) return Fail(ParseWebFailure(failure).message);
  return arrived == 1 && std::chrono::steady_clock::now() < until;
}

// The port that the user picked: one candidate, or none.
Result<Candidates> Picked() {
  char failure[kWebFailureRoom] = {};
  const auto answer = TakeRelayJson(WebSerialPick(static_cast<double>(kPickWait.count()), failure, sizeof failure), failure);
  if (!answer) return Fail(answer.error());
  Candidates picked;
  if (answer->is_object()) picked.Add(*answer);
  return picked;
}

Result<void> Adopt(const std::string& name, int id) {
  char failure[kWebFailureRoom] = {};
  if (WebSerialAdopt(name.c_str(), id, failure, sizeof failure) < 0) return Fail(ParseWebFailure(failure).message);
  return {};
}

}  // namespace

Result<void> FindReturnedPort(const std::string& name, const ReturnedPortRule& rule) {
  auto listed = Returned(name);
  if (!listed) return Fail(listed.error());
  if (!*listed) return {};
  if (!rule) return Fail("Serial port not found");

  // Wakes on each port that connects, not on a timer, until the wait is over.
  const auto until = std::chrono::steady_clock::now() + kReturnWait;
  bool waiting = true;
  for (;;) {
    const Candidates& candidates = **listed;
    const ReturnStep step = rule(candidates.ports, waiting ? ReturnSearch::Waiting : ReturnSearch::WaitOver);
    if (step.kind == ReturnStep::Kind::Open) return Adopt(name, candidates.ids.at(step.index));
    if (step.kind == ReturnStep::Kind::NotFound) return Fail("Serial port not found");
    // A rule that would wait on past the wait asks the user instead.
    if (step.kind == ReturnStep::Kind::Ask || !waiting) break;
    const auto arrived = WaitForArrival(until);
    if (!arrived) return Fail(arrived.error());
    waiting = *arrived;
    listed = Returned(name);
    if (!listed) return Fail(listed.error());
    if (!*listed) return {};
  }

  const auto picked = Picked();
  if (!picked) return Fail(picked.error());
  const ReturnStep step = rule(picked->ports, ReturnSearch::Picked);
  if (step.kind != ReturnStep::Kind::Open) return Fail("Serial port not found");
  return Adopt(name, picked->ids.at(step.index));
}

}  // namespace programmer
