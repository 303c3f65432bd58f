#include "line_model.hpp"

#include <algorithm>
#include <cstdint>

namespace bench {
namespace {

constexpr std::int64_t kByteNs = 10LL * 1'000'000'000LL / 115200;  // 86805 ns
constexpr std::int64_t kFrameNs = 1'000'000;

std::int64_t NextFrame(std::int64_t t) { return (t + kFrameNs - 1) / kFrameNs * kFrameNs; }

}  // namespace

LineModel ModelLineTime(const Script& script) {
  LineModel model;
  std::int64_t now = 0;           // when the host may send its next command
  std::int64_t inboundFree = 0;   // when the line towards the target is free
  std::int64_t outboundFree = 0;  // when the line back is free
  for (const Step& step : script) {
    const auto size = static_cast<std::int64_t>(step.command.size());
    inboundFree = std::max(now, inboundFree) + size * kByteNs;
    model.inboundBytes += static_cast<double>(size);
    if (step.delim != 0) {
      const auto reply = static_cast<std::int64_t>(step.replySize);
      outboundFree = std::max(outboundFree, inboundFree) + reply * kByteNs;
      now = NextFrame(outboundFree);
      model.outboundBytes += static_cast<double>(reply);
      model.exchanges += 1;
    }
    const std::int64_t pause = std::chrono::nanoseconds(step.pauseAfter).count();
    now += pause;
    model.pauseSeconds += static_cast<double>(pause) / 1e9;
  }
  model.totalSeconds = static_cast<double>(now) / 1e9;
  return model;
}

}  // namespace bench
