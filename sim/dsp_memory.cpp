/*
 * Generates the simulated DSP's memory from a seed, so that an image needs no stored bytes.
 * StreamBytes builds a run of bytes at once, while DspMemory answers single reads and keeps the
 * words made so far. Both step the same generator, so they agree byte for byte up to the cap.
 */
#include "sim/dsp_memory.hpp"

namespace sim {
namespace {

constexpr std::uint64_t kMaxStreamWords = 4u << 20;  // 16 MiB of words

std::uint32_t SeedState(unsigned seed) { return 0x12345678u + seed * 0x01000193u; }

std::uint32_t NextState(std::uint32_t s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

}  // namespace

DspLayout ReferenceLayout(unsigned k) { return {512, 256, 128 + 64 * k}; }

std::vector<std::uint8_t> StreamBytes(unsigned seed, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::uint32_t s = SeedState(seed);
  for (std::size_t i = 0; i < count; i += 4) {
    s = NextState(s);
    for (std::size_t b = 0; b < 4 && i + b < count; ++b) bytes[i + b] = static_cast<std::uint8_t>(s >> (8 * b));
  }
  return bytes;
}

std::vector<std::uint8_t> ReferenceImageBytes(unsigned k) { return StreamBytes(k, ReferenceLayout(k).Total()); }

DspMemory::DspMemory(unsigned seed, DspLayout layout) : layout_(layout), state_(SeedState(seed)) {}

DspMemory DspMemory::Reference(unsigned k) { return DspMemory(k, ReferenceLayout(k)); }

std::uint32_t DspMemory::StreamWord(std::uint64_t index) {
  if (index >= kMaxStreamWords) return 0;
  // Each word is derived from the one before, so a read far ahead makes and keeps the words up to
  // it; a lower index is then a plain lookup.
  while (words_.size() <= index) {
    state_ = NextState(state_);
    words_.push_back(state_);
  }
  return words_[index];
}

std::uint8_t DspMemory::StreamByte(std::uint64_t offset) {
  return static_cast<std::uint8_t>(StreamWord(offset / 4) >> (8 * (offset % 4)));
}

std::uint32_t DspMemory::ReadWord(std::uint32_t address) {
  switch (address) {
    case 8: return layout_.sizeMem0;
    case 12: return layout_.sizeMem1;
    case 16: return layout_.sizeProg;
    default: break;
  }
  if (address < kDspImageOffset) return 0;
  const std::uint64_t offset = address - kDspImageOffset;
  if (offset % 4 == 0) return StreamWord(offset / 4);
  // An unaligned read joins two words: address 66 is offset 2, so it takes bytes 2 and 3 of word
  // 0, then bytes 0 and 1 of word 1.
  std::uint32_t word = 0;
  for (unsigned b = 0; b < 4; ++b) word |= static_cast<std::uint32_t>(StreamByte(offset + b)) << (8 * b);
  return word;
}

}  // namespace sim
