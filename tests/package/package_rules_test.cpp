// The package's rules in their order, and the two questions asked of a package.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "package/package_record.hpp"

namespace programmer {
namespace {

McuFirmwarePackage ValidPackage() {
  McuFirmwarePackage p;
  p.Magic = "ZMCU";
  p.PackageVersion = 1;
  p.Date = "2024-03-01";
  p.Version = "1.2.3";
  p.Vendor = "v";
  p.ProductId = 0x01010001;
  p.Data.assign(512, 0xAB);
  p.ValidationData.assign(512, 0xCD);
  return p;
}

TEST(Validate, ReportsTheFirstBrokenRule) {
  struct Case {
    const char* name;
    std::function<void(McuFirmwarePackage&)> change;
    const char* error;  // nullptr: valid
  };
  const Case cases[] = {
      {"valid", [](auto&) {}, nullptr},
      {"no date, product 0, one page", [](auto& p) { p.Date.clear(); p.ProductId = 0; p.Data.resize(256); p.ValidationData.resize(256); }, nullptr},
      {"large image", [](auto& p) { p.Data.resize(256 * 1024); p.ValidationData.resize(256 * 1024); }, nullptr},
      {"magic empty", [](auto& p) { p.Magic.clear(); }, "Invalid Magic"},
      {"magic lower case", [](auto& p) { p.Magic = "zmcu"; }, "Invalid Magic"},
      {"magic longer", [](auto& p) { p.Magic = "ZMCU "; }, "Invalid Magic"},
      {"magic before everything", [](auto& p) { p = McuFirmwarePackage{}; p.Magic = "X"; }, "Invalid Magic"},
      {"version 0", [](auto& p) { p.PackageVersion = 0; }, "Unsupported Package Version"},
      {"version 2", [](auto& p) { p.PackageVersion = 2; }, "Unsupported Package Version"},
      {"version 65537", [](auto& p) { p.PackageVersion = 0x10001; }, "Unsupported Package Version"},
      {"version 4294967295", [](auto& p) { p.PackageVersion = 0xFFFFFFFF; }, "Unsupported Package Version"},
      {"package version before texts", [](auto& p) { p.PackageVersion = 3; p.Version.clear(); p.Vendor.clear(); }, "Unsupported Package Version"},
      {"version text empty", [](auto& p) { p.Version.clear(); }, "Version is Empty"},
      {"version before vendor", [](auto& p) { p.Version.clear(); p.Vendor.clear(); p.Data.clear(); }, "Version is Empty"},
      {"vendor empty", [](auto& p) { p.Vendor.clear(); }, "Vendor is Empty"},
      {"vendor before data", [](auto& p) { p.Vendor.clear(); p.Data.clear(); }, "Vendor is Empty"},
      {"data empty", [](auto& p) { p.Data.clear(); }, "Data is Empty"},
      {"data before validation data", [](auto& p) { p.Data.clear(); p.ValidationData.clear(); }, "Data is Empty"},
      {"validation data empty", [](auto& p) { p.ValidationData.clear(); }, "ValidationData is Empty"},
      {"300 and none: emptiness first", [](auto& p) { p.Data.resize(300); p.ValidationData.clear(); }, "ValidationData is Empty"},
      {"300 and 300", [](auto& p) { p.Data.resize(300); p.ValidationData.resize(300); }, "FirmwareBinary must have a page size of 256, size=300"},
      {"1 byte", [](auto& p) { p.Data.resize(1); p.ValidationData.resize(1); }, "FirmwareBinary must have a page size of 256, size=1"},
      {"257 and 512: page size first", [](auto& p) { p.Data.resize(257); }, "FirmwareBinary must have a page size of 256, size=257"},
      {"512 and 256", [](auto& p) { p.ValidationData.resize(256); }, "FirmwareVerificationVector size is not equal to FirmwareBinary.Length"},
      {"512 and 768", [](auto& p) { p.ValidationData.resize(768); }, "FirmwareVerificationVector size is not equal to FirmwareBinary.Length"},
      {"512 and 513", [](auto& p) { p.ValidationData.resize(513); }, "FirmwareVerificationVector size is not equal to FirmwareBinary.Length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    McuFirmwarePackage p = ValidPackage();
    c.change(p);
    const auto result = p.Validate();
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, c.error);
    }
  }
}

TEST(IsProductIdSupported, ComparesTheLowThirtyTwoBits) {
  struct Case {
    std::uint32_t packageProduct;
    std::int64_t asked;
    bool supported;
  };
  const Case cases[] = {
      {0x01010001, static_cast<std::int64_t>(ProductId::Norvik_RX200), true},
      {0x01010001, static_cast<std::int64_t>(ProductId::Norvik_RX200_TI), false},
      {0x01010001, static_cast<std::int64_t>(ProductId::Norvik_RX400), false},
      {0x02020003, static_cast<std::int64_t>(ProductId::Tessaro_QA1204_TI), true},
      {0, static_cast<std::int64_t>(ProductId::UndefinedProductId), true},
      {0, static_cast<std::int64_t>(ProductId::Norvik_RX200), false},
      {0x01010001, 0, false},
      {0x01010001, 0x0000000101010001LL, true},   // bits above 31 are not compared
      {0x01010001, -0x0000000100000000LL + 0x01010001LL, true},
      {0xFFFFFFFF, -1, true},
      {0xFFFFFFFF, 0xFFFFFFFFLL, true},
      {0x0000ABCD, 0x0000ABCD, true},
      {0x0000ABCD, 0x0000ABCC, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.packageProduct << " asked " << c.asked);
    McuFirmwarePackage p = ValidPackage();
    p.ProductId = c.packageProduct;
    EXPECT_EQ(p.IsProductIdSupported(static_cast<ProductId>(c.asked)), c.supported);
  }
}

TEST(IsFirmwareUpdate, AnswersYesForAnyVersion) {
  McuFirmwarePackage p = ValidPackage();
  p.Version = "1.2.3";
  for (const char* version : {"0.0.0", "1.2.3", "1.2.2", "255.255.255", "", "not a version"}) {
    SCOPED_TRACE(version);
    EXPECT_TRUE(p.IsFirmwareUpdate(version));
  }
}

}  // namespace
}  // namespace programmer
