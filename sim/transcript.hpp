#pragma once
// What the simulated target saw: each command it received, in order, and the
// events between them ("restart", "restart ignored", "finish", "unplug",
// "error: ...").

#include <string>
#include <vector>

namespace sim {

struct TranscriptEntry {
  enum class Kind { Command, Event };
  Kind kind;
  std::string text;

  bool operator==(const TranscriptEntry&) const = default;
};

// One line per entry: "cmd <text>" or "event <text>", with a backslash,
// and bytes outside printable ASCII, written as \\ and \xNN.
std::string FormatTranscript(const std::vector<TranscriptEntry>& entries);

}  // namespace sim
