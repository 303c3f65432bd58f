#pragma once
// When the simulated target's replies reach the host.
//
// Without pacing a reply is due as soon as its command has been read, plus the
// reply delay. With pacing the link behaves like the real one: every byte takes
// 10 bits at 115200 baud (86.8 us) on its line. A command has arrived when its
// last byte has crossed the inbound line, which carries the bytes in order and
// starts no earlier than the moment the host's write was read. The reply
// (after the reply delay) then crosses the outbound line, again one byte after
// another and after any earlier reply, and is handed to the host at the first
// 1 ms USB frame boundary (counted from the start of serving) at or after its
// last byte. So one word-read, 10 bytes each way, costs 1.74 ms and is released
// on the next frame boundary.

#include <chrono>
#include <cstddef>

namespace sim {

struct LinkTiming {
  bool pace = false;
  std::chrono::microseconds replyDelay{0};
};

class LinkPacer {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr unsigned kBaud = 115200;
  static constexpr unsigned kBitsPerByte = 10;
  static constexpr std::chrono::microseconds kFrame{1000};

  // The line time of `bytes` bytes.
  static constexpr std::chrono::nanoseconds LineTime(std::size_t bytes) {
    return std::chrono::nanoseconds(static_cast<long long>(bytes) * kBitsPerByte * 1'000'000'000LL / kBaud);
  }

  LinkPacer(LinkTiming timing, Clock::time_point epoch);

  // A chunk of `size` bytes from the host was read at `now`.
  void ChunkArrived(Clock::time_point now, std::size_t size);
  // When the reply of `replySize` bytes to the command that ended at offset
  // `commandEnd` of the last chunk is due. Call in reply order.
  Clock::time_point ReplyDue(std::size_t commandEnd, std::size_t replySize);

 private:
  std::chrono::nanoseconds Bytes(std::size_t n) const { return timing_.pace ? LineTime(n) : std::chrono::nanoseconds(0); }
  Clock::time_point NextFrame(Clock::time_point t) const;

  LinkTiming timing_;
  Clock::time_point epoch_;
  Clock::time_point chunkStart_;
  Clock::time_point inboundFree_;
  Clock::time_point outboundFree_;
};

}  // namespace sim
