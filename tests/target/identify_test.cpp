#include "target/identify.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "platform/sha256.hpp"
#include "support/log_capture.hpp"
#include "target/dsp_reference_images.hpp"
#include "target/scripted_frontend.hpp"

namespace programmer {
namespace {

using testing::LogCapture;
using testing::MakeReferenceDspImage;
using testing::ScriptedFrontend;

std::string Hex(const std::vector<std::uint8_t>& bytes) { return HexLower(Sha256(bytes)); }

// The commands of the DSP path up to the image: product, hardware id, sizes.
std::vector<std::string> DspPrologue() { return {"<RU1B>", "<RU00>", "<RD0008>", "<RD000C>", "<RD0010>"}; }

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> ImageReads(std::uint32_t count) {
  std::vector<std::string> reads;
  for (std::uint32_t n = 0; n < count; ++n) reads.push_back(Format("<RD%04X>", 64 + 4 * n));
  return reads;
}

std::string WarningLine(std::uint32_t hid, const std::string& hash) {
  return Format("level=warning msg=\"Undefined Product ID: hardwareId=%08x, hash=%s\"", hid, hash.c_str());
}

// --- the register path ------------------------------------------------------

TEST(IdentifyByRegister, ReadsProductAndFirmwareRegistersOnly) {
  const struct {
    std::uint32_t product;
    std::uint32_t firmware;
    ProductId id;
    const char* version;
  } cases[] = {
      {0x01010002, 0x01020300, ProductId::Norvik_RX400, "1.2.3"},
      {0x02020003, 0x0A0B0CFF, ProductId::Tessaro_QA1204_TI, "10.11.12"},
      {0x01010004, 0x01020300, ProductId::UndefinedProductId, "1.2.3"},  // uncatalogued: no error
      {0x00000000, 0x00000000, ProductId::UndefinedProductId, "0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    ScriptedFrontend target;
    target.Register(0x1B, c.product);
    target.Register(0x1A, c.firmware);
    target.Register(0x00, 0x00010001);
    target.DspMemory(4, 0, 0, {1});
    LogCapture capture(LogLevel::Debug);

    const auto identity = Identify(target.conn);
    ASSERT_TRUE(identity.has_value()) << identity.error().message;
    EXPECT_EQ(identity->productId, c.id);
    EXPECT_EQ(identity->firmwareVersion, c.version);
    EXPECT_EQ(target.Sent(), (std::vector<std::string>{"<RU1B>", "<RU1A>"}));
    EXPECT_EQ(capture.Entries(), std::vector<std::string>{"level=info msg=Identify"});
  }
}

TEST(IdentifyByRegister, AFailedFirmwareReadDropsTheProduct) {
  for (const char* reply : {"", "<E>"}) {  // no reply at all, an invalid one
    ScriptedFrontend target;
    target.Register(0x1B, 0x01010001);
    if (*reply != '\0') target.replies["<RU1A>"] = reply;
    const auto identity = Identify(target.conn);
    ASSERT_FALSE(identity.has_value());
    EXPECT_EQ(identity.error().message, *reply != '\0' ? "Invalid Response" : testing::kReadFault);
    EXPECT_EQ(target.Sent(), (std::vector<std::string>{"<RU1B>", "<RU1A>"}));
  }
}

// --- the DSP path ----------------------------------------------------------

TEST(IdentifyByDsp, AReferenceImageIdentifiesTheProduct) {
  ScriptedFrontend target;
  const auto image = MakeReferenceDspImage(4);  // standard, model 3
  target.replies["<RU1B>"] = "<E>";
  target.Register(0x00, 0x00030002);  // Tessaro, model 3
  target.DspMemory(image.sizeMem0, image.sizeMem1, image.sizeProg, image.words);
  LogCapture capture(LogLevel::Info);

  const auto identity = Identify(target.conn);
  ASSERT_TRUE(identity.has_value()) << identity.error().message;
  EXPECT_EQ(identity->productId, ProductId::Tessaro_QA1204);
  EXPECT_EQ(identity->firmwareVersion, "0.0.0");
  EXPECT_EQ(target.Sent(), Concat(DspPrologue(), ImageReads(static_cast<std::uint32_t>(image.words.size()))));
  // The display name alone at info level.
  EXPECT_EQ(capture.Entries(), (std::vector<std::string>{"level=info msg=Identify", "level=info msg=Tessaro_QA120.4"}));
}

TEST(IdentifyByDsp, DebugLinesComeInOrder) {
  ScriptedFrontend target;
  target.replies["<RU1B>"] = "<E>";
  target.Register(0x00, 0x00010001);
  target.DspMemory(4, 0, 0, {0x11223344});
  LogCapture capture(LogLevel::Debug);
  EXPECT_FALSE(Identify(target.conn).has_value());

  const std::vector<std::string> expected = {
      "level=info msg=Identify",
      "level=debug msg=\"Identify DSP\"",
      "level=debug msg=\"TX: <RD0008>\"",
      "level=debug msg=\"RX: <D00000004>\"",
      "level=debug msg=\"TX: <RD000C>\"",
      "level=debug msg=\"RX: <D00000000>\"",
      "level=debug msg=\"TX: <RD0010>\"",
      "level=debug msg=\"RX: <D00000000>\"",
      "level=debug msg=\"TX: <RD0040>\"",
      "level=debug msg=\"RX: <D11223344>\"",
      WarningLine(0x00010001, Hex({0x44, 0x33, 0x22, 0x11})),  // least significant byte first
  };
  EXPECT_EQ(capture.Entries(), expected);
}

TEST(IdentifyByDsp, AnyFailedProductReadTakesTheDspPath) {
  for (const char* reply : {"", "<E>", "<U0102 003>", "<D01010001>"}) {
    SCOPED_TRACE(reply);
    ScriptedFrontend target;
    if (*reply != '\0') target.replies["<RU1B>"] = reply;
    target.Register(0x00, 0x00010001);
    target.DspMemory(0, 0, 0, {});
    LogCapture capture(LogLevel::Warning);
    const auto identity = Identify(target.conn);
    ASSERT_FALSE(identity.has_value());
    EXPECT_EQ(identity.error().message, "Undefined Product Id");
    EXPECT_EQ(target.Sent(), DspPrologue());
    // The product read's error is not logged by Identify (only by the link
    // and the query when the read itself failed).
    const std::size_t readErrorLines = *reply == '\0' ? 2 : 0;
    ASSERT_EQ(capture.Entries().size(), readErrorLines + 1);
    EXPECT_EQ(capture.Entries().back(), WarningLine(0x00010001, Hex({})));
  }
}

TEST(IdentifyByDsp, AFailedHardwareReadEndsIdentification) {
  ScriptedFrontend target;
  target.replies["<RU1B>"] = "<E>";
  target.replies["<RU00>"] = "<U0000000Z>";
  const auto identity = Identify(target.conn);
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().message, ParseHex32("0000000Z").error().message);
  EXPECT_EQ(target.Sent(), (std::vector<std::string>{"<RU1B>", "<RU00>"}));
}

TEST(IdentifyByDsp, SizesGiveTheNumberOfImageReads) {
  const struct {
    std::uint32_t sizeMem0, sizeMem1, sizeProg;
    std::uint32_t reads;
    std::uint32_t imageBytes;
  } cases[] = {
      {8, 12, 0, 5, 20},
      {0, 0, 0, 0, 0},
      {4, 4, 4, 3, 12},
      {5, 0, 0, 2, 5},                    // the last word only partly fits
      {1, 1, 1, 1, 3},
      {0xFFFFFFFF, 5, 0, 1, 4},           // the 32-bit sum wraps
      {0x80000000, 0x80000000, 16, 4, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Format("%u+%u+%u", c.sizeMem0, c.sizeMem1, c.sizeProg));
    ScriptedFrontend target;
    target.replies["<RU1B>"] = "<E>";
    target.Register(0x00, 0x00010001);
    std::vector<std::uint32_t> words;
    std::vector<std::uint8_t> expectedImage;
    for (std::uint32_t n = 0; n < c.reads; ++n) {
      const std::uint32_t word = 0xA0B0C0D0u + n;
      words.push_back(word);
      for (std::uint32_t i = 0; i < 4 && 4 * n + i < c.imageBytes; ++i) {
        expectedImage.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
      }
    }
    target.DspMemory(c.sizeMem0, c.sizeMem1, c.sizeProg, words);
    target.Dsp(64 + 4 * c.reads, 0x55555555);  // a word past the image, never asked for
    LogCapture capture(LogLevel::Warning);

    const auto identity = Identify(target.conn);
    ASSERT_FALSE(identity.has_value());
    EXPECT_EQ(identity.error().message, "Undefined Product Id");
    EXPECT_EQ(target.Sent(), Concat(DspPrologue(), ImageReads(c.reads)));
    // The digest is over exactly the image's bytes.
    EXPECT_EQ(capture.Entries(), std::vector<std::string>{WarningLine(0x00010001, Hex(expectedImage))});
  }
}

TEST(IdentifyByDsp, AFailedSizeReadCountsAsZero) {
  const struct {
    const char* sizeMem1Reply;  // empty: no reply, the read fails
    std::size_t errorLines;
  } cases[] = {{"", 2}, {"<E>", 0}, {"<D0000000G>", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizeMem1Reply);
    ScriptedFrontend target;
    const auto image = MakeReferenceDspImage(0);
    target.replies["<RU1B>"] = "<E>";
    target.Register(0x00, 0x00010001);
    // sizeMem1 is lost, so the declared sizes must still add up to the image.
    target.DspMemory(image.sizeMem0 + image.sizeMem1, 0, image.sizeProg, image.words);
    target.replies.erase("<RD000C>");
    if (*c.sizeMem1Reply != '\0') target.replies["<RD000C>"] = c.sizeMem1Reply;
    LogCapture capture(LogLevel::Info);

    const auto identity = Identify(target.conn);
    ASSERT_TRUE(identity.has_value()) << identity.error().message;
    EXPECT_EQ(identity->productId, ProductId::Norvik_RX200);
    EXPECT_EQ(target.Sent(), Concat(DspPrologue(), ImageReads(static_cast<std::uint32_t>(image.words.size()))));
    EXPECT_EQ(capture.Entries().size(), c.errorLines + 2);  // "Identify" and the product line
  }
}

TEST(IdentifyByDsp, AFailedImageReadStopsAtOnce) {
  const struct {
    const char* thirdReply;  // empty: no reply, the read fails
    std::string error;
    std::size_t errorLines;  // link, query, identification
  } cases[] = {
      {"", testing::kReadFault, 3},
      {"<E>", "Invalid Response", 1},
      {"<D1234567X>", ParseHex32("1234567X").error().message, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.thirdReply);
    ScriptedFrontend target;
    target.replies["<RU1B>"] = "<E>";
    target.Register(0x00, 0x00010001);
    target.DspMemory(40, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    target.replies.erase("<RD0048>");
    if (*c.thirdReply != '\0') target.replies["<RD0048>"] = c.thirdReply;
    LogCapture capture(LogLevel::Info);

    const auto identity = Identify(target.conn);
    ASSERT_FALSE(identity.has_value());
    EXPECT_EQ(identity.error().message, c.error);
    EXPECT_EQ(target.Sent(), Concat(DspPrologue(), ImageReads(3)));
    std::vector<std::string> expected{"level=info msg=Identify"};
    for (std::size_t i = 0; i < c.errorLines; ++i) expected.push_back("level=error msg=" + LogValue(c.error));
    EXPECT_EQ(capture.Entries(), expected);
  }
}

TEST(IdentifyByDsp, ATotalAboveOneMebibyteIsRefusedBeforeAnyImageRead) {
  const struct {
    std::uint32_t sizeMem0, sizeMem1, sizeProg;
    const char* message;
  } cases[] = {
      {2000000, 0, 0, "DSP memory size 2000000 bytes exceeds the 1048576-byte limit"},
      {1048576, 1, 0, "DSP memory size 1048577 bytes exceeds the 1048576-byte limit"},
      {0xFFFFFFFF, 0, 0, "DSP memory size 4294967295 bytes exceeds the 1048576-byte limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ScriptedFrontend target;
    target.replies["<RU1B>"] = "<E>";
    target.Register(0x00, 0x00010001);
    target.DspMemory(c.sizeMem0, c.sizeMem1, c.sizeProg, {1, 2, 3});
    LogCapture capture(LogLevel::Info);

    const auto identity = Identify(target.conn);
    ASSERT_FALSE(identity.has_value());
    EXPECT_EQ(identity.error().message, c.message);
    EXPECT_EQ(target.Sent(), DspPrologue());
    EXPECT_EQ(capture.Entries(), (std::vector<std::string>{"level=info msg=Identify",
                                                           "level=error msg=" + LogValue(c.message)}));
  }
}

TEST(IdentifyByDsp, ExactlyOneMebibyteIsRead) {
  ScriptedFrontend target;
  target.replies["<RU1B>"] = "<E>";
  target.Register(0x00, 0x00010001);
  target.DspMemory(1u << 19, 1u << 18, 1u << 18, {});
  // Every image word answers with its own index, served without a table.
  std::uint32_t imageReads = 0;
  target.state->onWrite = [&](testing::MemoryPortState& port, const std::string& command) {
    const auto it = target.replies.find(command);
    if (it != target.replies.end()) {
      port.Reply(it->second);
    } else if (command.starts_with("<RD")) {
      port.Reply(Format("<D%08X>", imageReads++));
    }
  };
  LogCapture capture(LogLevel::Warning);

  const auto identity = Identify(target.conn);
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().message, "Undefined Product Id");
  EXPECT_EQ(imageReads, (1u << 20) / 4);
  EXPECT_EQ(target.Sent().back(), Format("<RD%04X>", 64 + (1u << 20) - 4));
}

TEST(IdentifyByDsp, TheWarningLineCarriesTheHardwareIdAndTheDigest) {
  ScriptedFrontend target;
  const auto image = MakeReferenceDspImage(4);  // standard model 3, but the hardware id says model 2
  target.replies["<RU1B>"] = "<E>";
  target.Register(0x00, 0x00020001);
  target.DspMemory(image.sizeMem0, image.sizeMem1, image.sizeProg, image.words);
  LogCapture capture(LogLevel::Warning);

  const auto identity = Identify(target.conn);
  ASSERT_FALSE(identity.has_value());
  EXPECT_EQ(identity.error().message, "Undefined Product Id");
  ASSERT_EQ(capture.Entries().size(), 1u);
  EXPECT_EQ(capture.Entries()[0], WarningLine(0x00020001, Hex(image.Bytes())));
  EXPECT_NE(capture.Entries()[0].find("hardwareId=00020001, hash="), std::string::npos);
}

// --- the digest table ------------------------------------------------------

ProductId ExpectedProduct(std::uint32_t brand, testing::ReferenceGroup group) {
  return static_cast<ProductId>((brand << 24) | (group.variant << 16) | group.model);
}

TEST(IdentifyFromHash, EveryReferenceImageMapsToItsGroupForBothBrands) {
  for (unsigned k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    const auto group = testing::ReferenceGroupOf(k);
    const Sha256Digest h = Sha256(MakeReferenceDspImage(k).Bytes());
    for (const std::uint32_t brand : {1u, 2u}) {
      const ProductId id = identifyFromHash((group.model << 16) | brand, h);
      EXPECT_EQ(id, ExpectedProduct(brand, group));
      EXPECT_NE(ToProductId(static_cast<std::uint32_t>(id)), ProductId::UndefinedProductId);
    }
  }
}

TEST(IdentifyFromHash, BrandAndModelMustFitTheGroup) {
  const Sha256Digest group3 = Sha256(MakeReferenceDspImage(5).Bytes());
  const Sha256Digest ti2 = Sha256(MakeReferenceDspImage(7).Bytes());
  const struct {
    Sha256Digest h;
    std::uint32_t hardwareId;
    ProductId expected;
  } cases[] = {
      {group3, 0x00030002, ProductId::Tessaro_QA1204},
      {group3, 0x00030001, ProductId::Norvik_RX800},
      {group3, 0x00020002, ProductId::UndefinedProductId},  // subId of another model
      {group3, 0x00030003, ProductId::UndefinedProductId},  // customerId 3
      {group3, 0x00030000, ProductId::UndefinedProductId},  // customerId 0
      {group3, 0xFF03FF02, ProductId::Tessaro_QA1204},      // bits 31-24 and 15-8 change nothing
      {group3, 0x01030102, ProductId::Tessaro_QA1204},
      {ti2, 0x00020001, ProductId::Norvik_RX400_TI},
      {ti2, 0x00020102, ProductId::Tessaro_QA604_TI},
      {ti2, 0x00000002, ProductId::UndefinedProductId},
      {Sha256({}), 0x00010001, ProductId::UndefinedProductId},  // the empty image is in no group
      {Sha256Digest{}, 0x00010001, ProductId::UndefinedProductId},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(identifyFromHash(cases[i].hardwareId, cases[i].h), cases[i].expected) << "case " << i;
  }
}

TEST(IdentifyFromHash, ANearMissDigestIsInNoGroup) {
  const auto image = MakeReferenceDspImage(0);
  auto bytes = image.Bytes();
  bytes.back() ^= 0x01;
  EXPECT_EQ(identifyFromHash(0x00010001, Sha256(bytes)), ProductId::UndefinedProductId);
  bytes.pop_back();
  EXPECT_EQ(identifyFromHash(0x00010001, Sha256(bytes)), ProductId::UndefinedProductId);
}

// --- the register helpers --------------------------------------------------

TEST(IdentifyRegisters, EachHelperReadsItsRegister) {
  ScriptedFrontend target;
  target.Register(0x1B, 0x02010002);
  target.Register(0x00, 0x00020002);
  target.Register(0x1A, 0x03000000);
  EXPECT_EQ(getProductId(target.conn).value_or(ProductId::UndefinedProductId), ProductId::Tessaro_QA604);
  EXPECT_EQ(getHardwareId(target.conn).value_or(0), 0x00020002u);
  EXPECT_EQ(getFirmwareId(target.conn).value_or(0), 0x03000000u);
  EXPECT_EQ(target.Sent(), (std::vector<std::string>{"<RU1B>", "<RU00>", "<RU1A>"}));
}

TEST(IdentifyRegisters, AnUncataloguedProductIsUndefinedWithoutError) {
  ScriptedFrontend target;
  target.Register(0x1B, 0x03010001);
  const auto id = getProductId(target.conn);
  ASSERT_TRUE(id.has_value()) << id.error().message;
  EXPECT_EQ(*id, ProductId::UndefinedProductId);
}

TEST(IdentifyRegisters, ReadErrorsPassUnchanged) {
  ScriptedFrontend target;
  target.replies["<RU1B>"] = "<X>";
  target.replies["<RU1A>"] = "<U1>";
  const auto product = getProductId(target.conn);
  const auto hardware = getHardwareId(target.conn);
  const auto firmware = getFirmwareId(target.conn);
  ASSERT_FALSE(product.has_value());
  ASSERT_FALSE(hardware.has_value());
  ASSERT_FALSE(firmware.has_value());
  EXPECT_EQ(product.error().message, "Invalid Response");
  EXPECT_EQ(hardware.error().message, testing::kReadFault);
  EXPECT_EQ(firmware.error().message, "Invalid Response");
}

}  // namespace
}  // namespace programmer
