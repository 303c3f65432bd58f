/*
 * Works out when a simulated reply reaches the host by moving two marks forward, the moments the
 * inbound and outbound lines fall free, so a chunk must be reported before the replies to its
 * commands are asked for.
 */
#include "sim/link_pacer.hpp"

#include <algorithm>

namespace sim {

LinkPacer::LinkPacer(LinkTiming timing, Clock::time_point epoch)
    : timing_(timing), epoch_(epoch), chunkStart_(epoch), inboundFree_(epoch), outboundFree_(epoch) {}

void LinkPacer::ChunkArrived(Clock::time_point now, std::size_t size) {
  chunkStart_ = std::max(now, inboundFree_);
  inboundFree_ = chunkStart_ + Bytes(size);
}

LinkPacer::Clock::time_point LinkPacer::ReplyDue(std::size_t commandEnd, std::size_t replySize) {
  const Clock::time_point answered = chunkStart_ + Bytes(commandEnd) + timing_.replyDelay;
  const Clock::time_point start = std::max(outboundFree_, answered);
  outboundFree_ = start + Bytes(replySize);
  return timing_.pace ? NextFrame(outboundFree_) : outboundFree_;
}

LinkPacer::Clock::time_point LinkPacer::NextFrame(Clock::time_point t) const {
  const auto since = t - epoch_;
  // Rounds up: 1 ns past a boundary gives the next frame, while a time exactly on a boundary stays
  // there.
  const auto frames = (since + kFrame - std::chrono::nanoseconds(1)) / kFrame;
  return epoch_ + frames * kFrame;
}

}  // namespace sim
