/*
 * Renders a transcript as text, one line per entry; escaping keeps a CR or LF inside a command
 * from breaking the line.
 */
#include "sim/transcript.hpp"

#include <cstdio>

namespace sim {
namespace {

void AppendEscaped(std::string& out, const std::string& text) {
  // As unsigned char, bytes from 0x80 up stay positive, so 0xFF prints as \xFF.
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
}

}  // namespace

std::string FormatTranscript(const std::vector<TranscriptEntry>& entries) {
  std::string out;
  for (const TranscriptEntry& entry : entries) {
    out += entry.kind == TranscriptEntry::Kind::Command ? "cmd " : "event ";
    AppendEscaped(out, entry.text);
    out += '\n';
  }
  return out;
}

}  // namespace sim
