// The package writer's command line, checked through the tool's reader.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "package/firmware_package.hpp"
#include "package_files.hpp"
#include "sim/make_package.hpp"
#include "support/log_capture.hpp"

namespace programmer {
namespace {

using testing::Bytes;
using testing::PatternImage;
using testing::TempDir;

struct CliCase {
  const char* name;
  std::vector<std::string> args;  // "{image}", "{other}", "{json}" and "{out}" are paths
  int status;
  // For status 0: what the reader makes of the file ("" when it accepts it).
  std::string readError = "";
  std::function<void(const McuFirmwarePackage&)> check = {};
  std::string stderrHas = "";
};

std::string Expand(std::string arg, const TempDir& dir) {
  for (const char* name : {"image", "other", "json", "out"}) {
    const std::string key = std::string("{") + name + "}";
    if (const auto at = arg.find(key); at != std::string::npos) arg.replace(at, key.size(), dir.File(name));
  }
  return arg;
}

TEST(MakePackageCommand, WritesWhatTheReaderExpects) {
  const Bytes image = PatternImage(768);
  const Bytes other = PatternImage(768, 11);
  const std::vector<std::string> base = {"--image", "{image}", "--product", "Norvik_RX400", "--version", "4.5.6",
                                         "--out", "{out}"};
  const auto with = [&](std::vector<std::string> more) {
    auto args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };

  const CliCase cases[] = {
      {"valid", base, 0, "",
       [&](const McuFirmwarePackage& p) {
         EXPECT_EQ(p.Magic, "ZMCU");
         EXPECT_EQ(p.PackageVersion, 1u);
         EXPECT_EQ(p.Version, "4.5.6");
         EXPECT_FALSE(p.Vendor.empty());
         EXPECT_EQ(p.ProductId, 0x01010002u);
         EXPECT_EQ(p.Data, image);
         EXPECT_EQ(p.ValidationData, image);
       }},
      {"sub-command word first", [&] { auto a = base; a.insert(a.begin(), "make-package"); return a; }(), 0},
      {"validation file, vendor, date", with({"--validation", "{other}", "--vendor", "Lab", "--date", "today"}), 0, "",
       [&](const McuFirmwarePackage& p) {
         EXPECT_EQ(p.Data, image);
         EXPECT_EQ(p.ValidationData, other);
         EXPECT_EQ(p.Vendor, "Lab");
         EXPECT_EQ(p.Date, "today");
       }},
      {"display name with a dot", with({"--product", "Tessaro_QA120.4_TI"}), 0, "",
       [](const McuFirmwarePackage& p) { EXPECT_EQ(p.ProductId, 0x02020003u); }},
      {"product as hexadecimal", with({"--product", "0x0000ABCD"}), 0, "",
       [](const McuFirmwarePackage& p) { EXPECT_EQ(p.ProductId, 0xABCDu); }},
      {"product as decimal", with({"--product=16908289"}), 0, "",
       [](const McuFirmwarePackage& p) { EXPECT_EQ(p.ProductId, 0x01020001u); }},
      {"every header field, several members", with({"--members", "5", "--header-crc", "--text", "--name", "fw.json",
                                                    "--comment", "c", "--extra", "0a0b0c"}), 0},
      {"byte arrays", with({"--arrays"}), 0},
      {"wrapped base64", with({"--wrap", "60"}), 0},
      {"later key wins", with({"--append", "version=\"7.7.7\""}), 0, "",
       [](const McuFirmwarePackage& p) { EXPECT_EQ(p.Version, "7.7.7"); }},
      {"magic", with({"--magic", "ZMCX"}), 0, "Invalid Magic"},
      {"package version", with({"--package-version", "2"}), 0, "Unsupported Package Version"},
      {"omit vendor", with({"--omit", "Vendor"}), 0, "Vendor is Empty"},
      {"omit validation data", with({"--omit", "ValidationData"}), 0, "ValidationData is Empty"},
      {"set a wrong kind", with({"--set", "PackageVersion=\"1\""}), 0,
       "json: \"PackageVersion\" must be a whole number from 0 to 4294967295, not a string"},
      {"raw content", with({"--raw-json", "{json}"}), 0, "Invalid Magic"},
      {"bad crc", with({"--bad-crc"}), 0, "gzip: invalid checksum"},
      {"bad length", with({"--bad-length"}), 0, "gzip: invalid checksum"},
      {"trailing zeros", with({"--trailing-zeros", "10"}), 0, "gzip: invalid header"},
      {"trailing bytes", with({"--trailing", "1f8b08"}), 0, "unexpected EOF"},
      {"truncated", with({"--truncate", "4"}), 0, "unexpected EOF"},
      {"no compression", with({"--no-compress"}), 0, "fatal: gzip: invalid header"},
      {"help", {"--help"}, 0, "-", {}, ""},
      {"no output", {"--image", "{image}"}, 2, "", {}, "--out is required"},
      {"unknown option", with({"--frobnicate"}), 2, "", {}, "unknown option --frobnicate"},
      {"stray argument", with({"extra"}), 2, "", {}, "unknown option extra"},
      {"value missing", with({"--version"}), 2, "", {}, "--version needs a value"},
      {"value to a flag", with({"--arrays=yes"}), 2, "", {}, "--arrays takes no value"},
      {"one hyphen", with({"-version", "1.0"}), 2, "", {}, "unknown option -version"},
      {"bad count", with({"--wrap", "x"}), 2, "", {}, "bad number for --wrap: x"},
      {"unknown product", with({"--product", "Norvik_RX999"}), 2, "", {}, "unknown product: Norvik_RX999"},
      {"product number too large", with({"--product", "0x100000000"}), 2, "", {}, "unknown product"},
      {"no members", with({"--members", "0"}), 2, "", {}, "--members must be at least 1"},
      {"odd hex", with({"--trailing", "abc"}), 2, "", {}, "bad hexadecimal bytes: abc"},
      {"omit unknown key", with({"--omit", "Magic"}), 2, "", {}, "unknown key for --omit: Magic"},
      {"set without value", with({"--set", "Version"}), 2, "", {}, "expected KEY=JSON"},
      {"image missing", {"--image", "{other}.missing", "--out", "{out}"}, 1, "", {}, "cannot read"},
      {"output not writable", {"--image", "{image}", "--out", "{image}/x"}, 1, "", {}, "cannot write"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::WriteFile(dir.File("image"), image);
    testing::WriteFile(dir.File("other"), other);
    testing::WriteFile(dir.File("json"), std::string("null"));
    std::vector<std::string> args;
    for (const auto& arg : c.args) args.push_back(Expand(arg, dir));

    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const int status = sim::MakePackageMain(args);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    ASSERT_EQ(status, c.status) << err;
    EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
    if (c.readError == "-") {
      EXPECT_NE(out.find("usage: programmer-sim make-package"), std::string::npos) << out;
      continue;
    }
    if (status != 0) continue;

    const auto read = ReadMcuFirmwarePackage(dir.File("out"));
    if (c.readError.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().message;
      if (c.check) c.check(*read);
    } else if (c.readError == "fatal: gzip: invalid header") {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().kind, ErrorKind::Fatal);
      EXPECT_EQ(read.error().message, "gzip: invalid header");
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message, c.readError);
    }
  }
}

}  // namespace
}  // namespace programmer
