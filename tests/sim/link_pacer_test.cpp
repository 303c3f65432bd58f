// When the simulated target's replies are due, with and without the real
// link's timing (86.8 us a byte each way, replies on 1 ms frame boundaries).

#include "sim/link_pacer.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = sim::LinkPacer::Clock;

struct Chunk {
  std::chrono::nanoseconds at;  // when the host's bytes were read, from the epoch
  std::size_t size;
  std::vector<std::size_t> answeredEnds;  // where each answered command ends
};

struct Case {
  const char* name;
  sim::LinkTiming timing;
  std::vector<Chunk> chunks;
  std::vector<std::chrono::nanoseconds> due;  // every reply (10 bytes each), from the epoch
};

TEST(LinkPacer, RepliesAreDueWhenTheLineModelAllows) {
  const sim::LinkTiming none{};
  const sim::LinkTiming delayed{false, 5000us};
  const sim::LinkTiming paced{true, 0us};
  const sim::LinkTiming pacedDelayed{true, 3000us};
  const std::vector<Case> cases = {
      {"unpaced: at once", none, {{250us, 10, {10}}}, {250us}},
      {"unpaced: two in one chunk", none, {{0us, 20, {10, 20}}}, {0us, 0us}},
      {"unpaced: delay", delayed, {{1ms, 10, {10}}}, {6ms}},
      // 10 bytes in (0.868 ms) and 10 out (1.736 ms), then the next frame.
      {"paced: one word-read", paced, {{0us, 10, {10}}}, {2ms}},
      {"paced: released on the next frame", paced, {{300us, 10, {10}}}, {3ms}},
      // The second command arrives at 1.736 ms; its reply ends at 2.604 ms.
      {"paced: two reads in one chunk", paced, {{0us, 20, {10, 20}}}, {2ms, 3ms}},
      // The second chunk waits for the inbound line to free at 0.868 ms.
      {"paced: inbound line busy", paced, {{0us, 10, {10}}, {100us, 10, {10}}}, {2ms, 3ms}},
      // 16 word-writes (20 bytes each) then a read: 330 bytes in (28.65 ms), 10 out.
      {"paced: writes before a read", paced, {{0us, 330, {330}}}, {30ms}},
      // Answered at 0.868 + 3 ms, out by 4.736 ms.
      {"paced: delay", pacedDelayed, {{0us, 10, {10}}}, {5ms}},
  };
  for (const Case& c : cases) {
    const Clock::time_point epoch = Clock::now();
    sim::LinkPacer pacer(c.timing, epoch);
    std::vector<std::chrono::nanoseconds> due;
    for (const Chunk& chunk : c.chunks) {
      pacer.ChunkArrived(epoch + chunk.at, chunk.size);
      for (std::size_t end : chunk.answeredEnds) due.push_back(pacer.ReplyDue(end, 10) - epoch);
    }
    EXPECT_EQ(due, c.due) << c.name;
  }
}

TEST(LinkPacer, LineTimeIsTenBitsAt115200Baud) {
  EXPECT_EQ(sim::LinkPacer::LineTime(1), 86805ns);
  EXPECT_EQ(sim::LinkPacer::LineTime(115200), 10s);
  EXPECT_EQ(sim::LinkPacer::LineTime(0), 0ns);
}

}  // namespace
