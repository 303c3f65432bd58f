// The DSP memory the simulated target serves: the nine reference images whose
// digests the tool's table holds, their sizes and word layout, the unknown
// image, custom sizes, and which image each product serves.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "reference_digests.hpp"
#include "sim/device_config.hpp"
#include "sim/dsp_memory.hpp"
#include "sim/products.hpp"
#include "sim/target_model.hpp"

#if SIM_HAS_OPENSSL
#include <openssl/sha.h>
#endif

namespace {

// The image rule written out again here, so the simulator is checked
// against it rather than against itself.
std::vector<std::uint32_t> ReferenceWords(unsigned k, std::size_t count) {
  // Each image number k gives a starting value of its own, for example 0x1334580B for k = 1. The
  // arithmetic wraps at 32 bits.
  std::uint32_t s = 0x12345678u + k * 0x01000193u;
  std::vector<std::uint32_t> words;
  for (std::size_t n = 0; n < count; ++n) {
    // This is a 32-bit xorshift step. The state is advanced before it is stored, so the starting
    // value itself is never a word of the image.
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    words.push_back(s);
  }
  return words;
}

// Reads the image through the application's DSP reads, as the tool does.
std::vector<std::uint8_t> ReadImageOverTheWire(sim::TargetModel& model, std::uint32_t size) {
  // The image begins at DSP address 64, so offset 0 is read with <RD0040>. The size comes from the
  // caller and is not read from the target.
  std::vector<std::uint8_t> image(size);
  for (std::uint32_t addr = 0; addr < size; addr += 4) {
    char command[24];
    std::snprintf(command, sizeof command, "<RD%04X>", 64 + addr);
    const std::string reply = model.Receive(command);
    // A reply is <D, eight hex digits and >, eleven characters in all, which is why the digits are
    // taken from position 2.
    EXPECT_EQ(reply.size(), 11u);
    const auto word = static_cast<std::uint32_t>(std::stoul(reply.substr(2, 8), nullptr, 16));
    // The lowest byte of the word comes first in the image. The second condition cuts the last
    // word short when the size is no multiple of four.
    for (std::uint32_t b = 0; b < 4 && addr + b < size; ++b) image[addr + b] = static_cast<std::uint8_t>(word >> (8 * b));
  }
  return image;
}

#if SIM_HAS_OPENSSL
// The digest is written in lower-case hex because it is compared as text with the reference
// digests.
std::string Sha256Hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  std::string hex;
  char pair[3];
  for (unsigned char c : digest) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  return hex;
}

// The position in this list is the image number, so the order of the shared table matters.
const std::vector<std::string>& kExpectedDigests = sim::testing::kReferenceDigests;

TEST(DspImage, ReferenceImagesHaveTheExpectedDigests) {
  for (unsigned k = 0; k < sim::kReferenceImageCount; ++k) {
    const std::vector<std::uint8_t> bytes = sim::ReferenceImageBytes(k);
    EXPECT_EQ(bytes.size(), 896u + 64u * k);
    EXPECT_EQ(Sha256Hex(bytes), kExpectedDigests[k]) << "image " << k;
  }
}

// This covers the path through the command protocol, where the addresses, the reply format and the
// byte order could each spoil a digest that is right in memory.
TEST(DspImage, ImageReadOverTheWireHashesToTheExpectedDigest) {
  for (unsigned k = 0; k < sim::kReferenceImageCount; ++k) {
    sim::DeviceConfig config;
    config.dspSeed = k;
    config.dspLayout = sim::ReferenceLayout(k);
    sim::TargetModel model(config);
    // The three sizes lie at addresses 8, 12 and 16. They are 512, 256 and 128 + 64k bytes, which
    // add up to the 896 + 64k that is read below.
    EXPECT_EQ(model.Receive("<RD0008>"), "<D00000200>");
    EXPECT_EQ(model.Receive("<RD000C>"), "<D00000100>");
    char prog[16];
    std::snprintf(prog, sizeof prog, "<D%08X>", 128 + 64 * k);
    EXPECT_EQ(model.Receive("<RD0010>"), prog);
    EXPECT_EQ(Sha256Hex(ReadImageOverTheWire(model, 896 + 64 * k)), kExpectedDigests[k]) << "image " << k;
  }
}

TEST(DspImage, UnknownImageIsInNoGroup) {
  const std::string digest = Sha256Hex(sim::ReferenceImageBytes(sim::kUnknownImage));
  for (const std::string& known : kExpectedDigests) EXPECT_NE(digest, known);
  // The unknown image continues the row of sizes after image 8, with 896 + 576 = 1472 bytes, so
  // its size differs from all the reference images too.
  EXPECT_EQ(sim::ReferenceImageBytes(sim::kUnknownImage).size(), 896u + 64u * 9u);
}
#endif

TEST(DspImage, WordsFollowTheReferenceRuleLittleEndian) {
  const std::vector<std::uint32_t> words = ReferenceWords(4, 4);
  sim::DspMemory dsp = sim::DspMemory::Reference(4);
  EXPECT_EQ(dsp.ReadWord(64), words[0]);
  // Address 76 is 12 bytes into the image and therefore the fourth word.
  EXPECT_EQ(dsp.ReadWord(76), words[3]);
  // An unaligned address takes the bytes from the stream as they lie.
  EXPECT_EQ(dsp.ReadWord(65), (words[0] >> 8) | (words[1] << 24));
  const std::vector<std::uint8_t> bytes = sim::ReferenceImageBytes(4);
  EXPECT_EQ(bytes[0], words[0] & 0xFF);
  EXPECT_EQ(bytes[3], words[0] >> 24);
  EXPECT_EQ(bytes[4], words[1] & 0xFF);
  // Below the image only the size words hold anything.
  EXPECT_EQ(dsp.ReadWord(0), 0u);
  // Address 20 directly follows the last size word and 60 is the last word before the image, so
  // both edges of the gap are checked.
  EXPECT_EQ(dsp.ReadWord(20), 0u);
  EXPECT_EQ(dsp.ReadWord(60), 0u);
}

// The layout changes the reported sizes but not the contents: every probe must return the same
// stream word that the seed alone determines.
TEST(DspImage, CustomSizesAreOnlyWhatTheTargetReports) {
  struct Case {
    sim::DspLayout layout;
    std::uint32_t probe;  // an image address that must still answer from the stream
  };
  // The sums are 8192, 21 and 0x110004 bytes, and each probe is the last word of its image. With
  // 21 bytes, only one byte of the word at offset 20 belongs to the image, yet the full word is
  // expected.
  const std::vector<Case> cases = {
      {{4096, 2048, 2048}, 64 + 8188},       // an 8 KiB image
      {{8, 12, 1}, 64 + 20},                 // 21 bytes: the last word is partly past the total
      {{0x00100000, 0x00010000, 4}, 64 + 0x110000},  // more than 1 MiB declared
  };
  for (const Case& c : cases) {
    sim::DspMemory dsp(sim::kUnknownImage, c.layout);
    EXPECT_EQ(dsp.ReadWord(8), c.layout.sizeMem0);
    EXPECT_EQ(dsp.ReadWord(12), c.layout.sizeMem1);
    EXPECT_EQ(dsp.ReadWord(16), c.layout.sizeProg);
    const std::size_t index = (c.probe - 64) / 4;
    // Every word depends on the one before it, so the reference has to be generated from the start
    // up to the index, 278528 words deep in the largest case.
    EXPECT_EQ(dsp.ReadWord(c.probe), ReferenceWords(sim::kUnknownImage, index + 1)[index]);
  }
}

TEST(DspImage, ProductsServeTheFirstImageOfTheirGroup) {
  struct Case {
    const char* product;
    unsigned first;
    int second;  // -1: the group has one image
  };
  // The plain products share a group of two images per size, and those ending in _TI have one
  // image per group, which accounts for images 0 to 8.
  const std::vector<Case> cases = {
      {"Norvik_RX200", 0, 1},     {"Tessaro_QA60.2", 0, 1},    {"Norvik_RX400", 2, 3},
      {"Tessaro_QA604", 2, 3},    {"Norvik_RX800", 4, 5},      {"Tessaro_QA1204", 4, 5},
      {"Norvik_RX200_TI", 6, -1}, {"Tessaro_QA602_TI", 6, -1}, {"Norvik_RX400_TI", 7, -1},
      {"Tessaro_QA60.4_TI", 7, -1}, {"Norvik_RX800_TI", 8, -1}, {"Tessaro_QA1204_TI", 8, -1},
  };
  for (const Case& c : cases) {
    const auto product = sim::FindProduct(c.product);
    ASSERT_TRUE(product) << c.product;
    const auto first = sim::ConfigFor(*product, sim::IdentifyPath::Dsp);
    ASSERT_TRUE(first) << c.product;
    EXPECT_EQ(first->dspSeed, c.first) << c.product;
    EXPECT_EQ(first->dspLayout.Total(), 896u + 64u * c.first) << c.product;
    EXPECT_EQ(first->productRegister, sim::ProductRegisterReply::ErrorFrame);
    // The last argument picks an image within the group, counted from 0. A group of one must give
    // no configuration for 1 instead of falling back to its first image.
    const auto second = sim::ConfigFor(*product, sim::IdentifyPath::Dsp, 1);
    if (c.second < 0) {
      EXPECT_FALSE(second) << c.product;
    } else {
      ASSERT_TRUE(second) << c.product;
      EXPECT_EQ(second->dspSeed, static_cast<unsigned>(c.second)) << c.product;
    }
  }
}

TEST(Products, TwelveProductsWithTheirRegisters) {
  struct Case {
    const char* name;
    std::uint32_t id;
    std::uint32_t hardwareId;
  };
  // The hardware id combines the low half of the product id with its top byte, as in 0x02010003
  // and 0x00030002. A product and its _TI variant therefore share it, and only the product id
  // tells them apart.
  const std::vector<Case> cases = {
      {"Norvik_RX200", 0x01010001, 0x00010001},      {"Norvik_RX400", 0x01010002, 0x00020001},
      {"Norvik_RX800", 0x01010003, 0x00030001},      {"Norvik_RX200_TI", 0x01020001, 0x00010001},
      {"Norvik_RX400_TI", 0x01020002, 0x00020001},   {"Norvik_RX800_TI", 0x01020003, 0x00030001},
      {"Tessaro_QA602", 0x02010001, 0x00010002},     {"Tessaro_QA604", 0x02010002, 0x00020002},
      {"Tessaro_QA1204", 0x02010003, 0x00030002},    {"Tessaro_QA602_TI", 0x02020001, 0x00010002},
      {"Tessaro_QA604_TI", 0x02020002, 0x00020002},  {"Tessaro_QA1204_TI", 0x02020003, 0x00030002},
  };
  ASSERT_EQ(sim::AllProducts().size(), cases.size());
  std::set<std::string> seen;
  for (const Case& c : cases) {
    const auto product = sim::FindProduct(c.name);
    ASSERT_TRUE(product) << c.name;
    EXPECT_EQ(product->Id(), c.id) << c.name;
    EXPECT_EQ(product->HardwareId(), c.hardwareId) << c.name;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", c.id);
    // A product can be looked up by name, by hex id or by decimal id, and all three must lead to
    // the same entry.
    EXPECT_EQ(sim::FindProduct(hex)->name, product->name) << hex;
    EXPECT_EQ(sim::FindProduct(std::to_string(c.id))->name, product->name);
    seen.insert(std::string(product->name));

    const auto config = sim::ConfigFor(*product, sim::IdentifyPath::Register);
    ASSERT_TRUE(config);
    sim::TargetModel model(*config);
    char reply[16];
    std::snprintf(reply, sizeof reply, "<U%08X>", c.id);
    // Register 1B answers with the product id and register 00 with the hardware id, both as <U and
    // eight upper-case hex digits.
    EXPECT_EQ(model.Receive("<RU1B>"), reply) << c.name;
    std::snprintf(reply, sizeof reply, "<U%08X>", c.hardwareId);
    EXPECT_EQ(model.Receive("<RU00>"), reply) << c.name;
  }
  EXPECT_EQ(seen.size(), 12u);
  // These are near misses: a name outside the list, an id one past the last of its series, an
  // empty text, and a known name with a letter added, which must not match by its beginning.
  for (const char* unknown : {"Norvik_RX100", "0x01010004", "", "Tessaro_QA1204x"}) {
    EXPECT_FALSE(sim::FindProduct(unknown)) << unknown;
  }
}

}  // namespace
