#include "product/product_id.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/log.hpp"
#include "support/log_capture.hpp"

namespace programmer {
namespace {

struct CatalogueCase {
  ProductId id;
  std::int64_t value;
  const char* name;
};

// Every catalogued value with its number and display name, written out here
// independently of the implementation's table.
const CatalogueCase kCatalogue[] = {
    {ProductId::UndefinedProductId, 0, "Undefined"},
    {ProductId::Norvik_RX200, 16842753, "Norvik_RX200"},
    {ProductId::Norvik_RX400, 16842754, "Norvik_RX400"},
    {ProductId::Norvik_RX800, 16842755, "Norvik_RX800"},
    {ProductId::Norvik_RX200_TI, 16908289, "Norvik_RX200_TI"},
    {ProductId::Norvik_RX400_TI, 16908290, "Norvik_RX400_TI"},
    {ProductId::Norvik_RX800_TI, 16908291, "Norvik_RX800_TI"},
    {ProductId::Tessaro_QA602, 33619969, "Tessaro_QA60.2"},
    {ProductId::Tessaro_QA604, 33619970, "Tessaro_QA60.4"},
    {ProductId::Tessaro_QA1204, 33619971, "Tessaro_QA120.4"},
    {ProductId::Tessaro_QA602_TI, 33685505, "Tessaro_QA60.2_TI"},
    {ProductId::Tessaro_QA604_TI, 33685506, "Tessaro_QA60.4_TI"},
    {ProductId::Tessaro_QA1204_TI, 33685507, "Tessaro_QA120.4_TI"},
};

TEST(ProductCatalogue, ValuesAndDisplayNames) {
  for (const auto& c : kCatalogue) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<std::int64_t>(c.id), c.value);
    EXPECT_EQ(String(c.id), c.name);
  }
}

TEST(ProductCatalogue, ProductIdIsSignedSixtyFourBits) {
  static_assert(std::is_same_v<std::underlying_type_t<ProductId>, std::int64_t>);
  EXPECT_EQ(String(static_cast<ProductId>(-5)), "-0000005");
}

TEST(ProductCatalogue, ValuesOutsideTheCatalogueUseEightHexDigits) {
  const struct {
    std::int64_t value;
    const char* text;
  } cases[] = {
      {0x0000ABCD, "0000abcd"},
      {0x01010004, "01010004"},
      {0x01030001, "01030001"},
      {0xFFFFFFFF, "ffffffff"},
      {0x1, "00000001"},
      {0x123456789A, "123456789a"},  // wider values are written in full
  };
  for (const auto& c : cases) {
    EXPECT_EQ(String(static_cast<ProductId>(c.value)), c.text) << c.value;
  }
}

TEST(ProductCatalogue, ToProductIdAdmitsOnlyTheTwelveProducts) {
  for (const auto& c : kCatalogue) {
    EXPECT_EQ(ToProductId(static_cast<std::uint32_t>(c.value)), c.id) << c.name;
  }
  const std::uint32_t outside[] = {0x01010004, 0x01030001, 0x03010001, 0xFFFFFFFF, 0x00000000,
                                   0x01010000, 0x01010101, 0x00010001, 0x02000001};
  for (const auto value : outside) {
    EXPECT_EQ(ToProductId(value), ProductId::UndefinedProductId) << std::hex << value;
  }
}

TEST(ProductCatalogue, DisplayNamesAreDistinct) {
  std::set<std::string> names;
  for (const auto& c : kCatalogue) names.insert(String(c.id));
  EXPECT_EQ(names.size(), std::size(kCatalogue));
}

TEST(ProductCatalogue, JoinedLogOperandsUseTheDisplayName) {
  testing::LogCapture capture(LogLevel::Info);
  LogInfo("Product: ", ProductId::Tessaro_QA604_TI);
  ASSERT_EQ(capture.Entries().size(), 1u);
  EXPECT_EQ(capture.Entries()[0], "level=info msg=\"Product: Tessaro_QA60.4_TI\"");
}

TEST(FirmwareVersion, DecodesTheTopThreeBytes) {
  const struct {
    std::uint32_t firmwareId;
    const char* version;
  } cases[] = {
      {0x01020304, "1.2.3"},
      {0x0A0B0CFF, "10.11.12"},
      {0x00000000, "0.0.0"},
      {0xFFFFFFFF, "255.255.255"},
      {0x01020300, "1.2.3"},
      {0x000000FF, "0.0.0"},  // the low byte is ignored
      {0x00640900, "0.100.9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFirmwareVersion(c.firmwareId), c.version) << std::hex << c.firmwareId;
  }
}

TEST(FirmwareVersion, ThreeDecimalNumbersThatCompareAsNumbers) {
  const struct {
    const char* text;
    std::optional<VersionNumbers> numbers;
  } cases[] = {
      {"1.2.3", VersionNumbers{1, 2, 3}},
      {"0.0.0", VersionNumbers{0, 0, 0}},
      {"10.11.255", VersionNumbers{10, 11, 255}},
      {"4294967295.0.0", VersionNumbers{4294967295u, 0, 0}},
      {"4294967296.0.0", std::nullopt},
      {"", std::nullopt},
      {"v1.5.0", std::nullopt},
      {"1.5", std::nullopt},
      {"1.5.0.0", std::nullopt},
      {"1.5.0 ", std::nullopt},
      {" 1.5.0", std::nullopt},
      {"1..0", std::nullopt},
      {"1.+5.0", std::nullopt},
      {"1.05.0", std::nullopt},
      {"01.5.0", std::nullopt},
      {"1.5.0-rc1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseVersionNumbers(c.text), c.numbers) << c.text;
  }
  EXPECT_LT(*ParseVersionNumbers("1.9.0"), *ParseVersionNumbers("1.10.0"));
  EXPECT_LT(*ParseVersionNumbers("1.9.9"), *ParseVersionNumbers("2.0.0"));
}

TEST(ProductCatalogue, DisplayNamesForPeopleHaveSpaces) {
  EXPECT_EQ(DisplayName(ProductId::Tessaro_QA602_TI), "Tessaro QA60.2 TI");
  EXPECT_EQ(DisplayName(ProductId::Norvik_RX200), "Norvik RX200");
  EXPECT_EQ(DisplayName(ProductId::UndefinedProductId), "Undefined");
}

}  // namespace
}  // namespace programmer
