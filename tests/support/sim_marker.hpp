#pragma once
// Knowing that the simulated target has taken everything a program sent it,
// without sleeping: once the program has ended, a marker is written to the
// port after its bytes; when the model has taken the marker, it has taken
// every byte before it. No firmware answers the marker, and the tests drop it
// again. A marker that arrives together with the finish command is lost with
// the target's restart, so it is sent again until one gets through.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim/pty_host.hpp"
#include "support/wait_until.hpp"

namespace programmer::testing {

inline constexpr const char* kMarker = "~#";

inline bool TookMarker(const sim::PtyHost& host) {
  for (const sim::TranscriptEntry& entry : host.Transcript()) {
    if (entry.kind == sim::TranscriptEntry::Kind::Command && entry.text == kMarker) return true;
  }
  return false;
}

// The host needs a link of the test's own (PtyHostOptions::linkPath): the
// marker goes through it, since the host removes it before the terminal goes,
// while the terminal's /dev/pts number may name another process's terminal
// the moment the device has gone.
inline ::testing::AssertionResult TakeEverythingSent(const sim::PtyHost& host) {
  using namespace std::chrono_literals;
  if (host.PortPath() == host.SlavePath()) {
    return ::testing::AssertionFailure() << "the marker needs the host's own link, not " << host.SlavePath();
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    // A device that has gone (perhaps only now, on the program's last command) takes nothing more.
    if (host.IsUnplugged()) return ::testing::AssertionSuccess();
    const int fd = ::open(host.PortPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const std::string marker = kMarker;
    const bool written = fd >= 0 && ::write(fd, marker.data(), marker.size()) == static_cast<ssize_t>(marker.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
      // The host closes the device before it reports the unplug: a write
      // that fails in between waits for the report.
      if (WaitUntil([&] { return host.IsUnplugged(); }, 1s, "the unplug reported")) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << "cannot write the marker to " << host.PortPath();
    }
    if (WaitUntil([&] { return TookMarker(host); }, 200ms, "the marker taken")) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "the target never took the marker";
}

}  // namespace programmer::testing
