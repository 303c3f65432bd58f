#pragma once
// DSP memory of the simulated target's application firmware.
//
// Byte address 8 holds sizeMem0, 12 sizeMem1, 16 sizeProg; from address 64 on
// lies a stream of 32-bit words (word n at address 64 + 4n). The size words
// are only what the target reports: the stream answers past their total too.
//
// Image k is the first 896 + 64k bytes of stream k, little-endian, with sizes
// 512, 256 and 128 + 64k. Stream k starts from s = 0x12345678 + k * 0x01000193
// and each word is the next xorshift state (s ^= s << 13; s ^= s >> 17;
// s ^= s << 5). Images 0 to 8 are the reference images, whose digests the
// reference profile holds; image 9 is the "unknown" image, in no group; the
// others, up to kImageCount - 1, serve test profiles (served_profile.hpp).
//
//   sim::DspMemory dsp = sim::DspMemory::Reference(3);
//   dsp.ReadWord(16);   // 320, sizeProg of image 3
//   dsp.ReadWord(64);   // first image word
//   sim::ReferenceImageBytes(3);  // the bytes the tool hashes

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

inline constexpr unsigned kReferenceImageCount = 9;
inline constexpr unsigned kUnknownImage = 9;
inline constexpr unsigned kImageCount = 64;
inline constexpr std::uint32_t kDspImageOffset = 64;

struct DspLayout {
  std::uint32_t sizeMem0 = 0;
  std::uint32_t sizeMem1 = 0;
  std::uint32_t sizeProg = 0;

  // The 32-bit sum, wrapping like the reader's.
  std::uint32_t Total() const { return sizeMem0 + sizeMem1 + sizeProg; }
};

// Sizes of image k.
DspLayout ReferenceLayout(unsigned k);

// The first `count` bytes of stream `seed`, little-endian words.
std::vector<std::uint8_t> StreamBytes(unsigned seed, std::size_t count);

// Image k exactly as the tool assembles it.
std::vector<std::uint8_t> ReferenceImageBytes(unsigned k);

class DspMemory {
 public:
  DspMemory(unsigned seed, DspLayout layout);
  static DspMemory Reference(unsigned k);

  // The word at a byte address; 0 where nothing is defined. Words are made
  // on demand up to a cap (16 MiB of stream); past it they read as 0.
  std::uint32_t ReadWord(std::uint32_t address);

 private:
  std::uint32_t StreamWord(std::uint64_t index);
  std::uint8_t StreamByte(std::uint64_t offset);

  DspLayout layout_;
  std::uint32_t state_;
  std::vector<std::uint32_t> words_;
};

}  // namespace sim
