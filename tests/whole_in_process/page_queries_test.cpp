// The questions that the web page asks the core before a run: what a package
// is, whether a fetched file is the catalogue's, which amplifier is connected
// (asked without writing to it), and which catalogue entry it should get.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/page_json.hpp"
#include "cli/page_queries.hpp"
#include "platform/sha256.hpp"
#include "core/text.hpp"
#include "whole_in_process/frontend_fixture.hpp"

namespace programmer::testing {
namespace {

using PageQueriesTest = FrontEndTest;

TEST_F(PageQueriesTest, APackageIsReadAsARunReadsIt) {
  const Result<PackageFacts> good = InspectPackage(WritePackage(sim::ValidPackageFields(Image(2), kProduct, "2.0.1")));
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->product, ProductId::Norvik_RX200);
  EXPECT_EQ(good->version, "2.0.1");

  // The messages are those a run prints after "FAILED! ".
  sim::PackageFields wrongMagic = sim::ValidPackageFields(Image(1), kProduct, "1.0.0");
  wrongMagic.magic = "ABCD";
  EXPECT_EQ(InspectPackage(WritePackage(wrongMagic)).error().message, "Invalid Magic");
  EXPECT_EQ(InspectPackage(WritePackage(sim::ValidPackageFields(Image(2048), kProduct, "1.0.0"))).error().message,
            "Programming file exceeds maximum size of 90112.");
  EXPECT_EQ(InspectPackage(WriteFile({'n', 'o', 't', ' ', 'g', 'z', 'i', 'p', ' ', 'd', 'a', 't', 'a'})).error().message,
            "gzip: invalid header");
  EXPECT_EQ(PackageFactsJson(InspectPackage(WriteFile({'x'}))), R"({"message":"unexpected EOF","ok":false})");
}

TEST_F(PageQueriesTest, AFetchedPackageMustHaveTheCataloguesDigest) {
  const std::vector<std::uint8_t> bytes = sim::WritePackage(sim::ValidPackageFields(Image(1), kProduct, "1.2.4"));
  const std::string path = WriteFile(bytes);
  const std::string digest = HexLower(Sha256(bytes));
  EXPECT_TRUE(CheckPackageDigest(path, digest));
  std::string other = digest;
  other[10] = other[10] == '0' ? '1' : '0';
  EXPECT_EQ(CheckPackageDigest(path, other).error().message,
            "The package is not the one that the catalogue names: its SHA-256 differs");
  EXPECT_FALSE(CheckPackageDigest(path + ".missing", digest));
}

TEST_F(PageQueriesTest, TheSurveyIdentifiesTheAmplifierWithoutWritingToIt) {
  AddModelTarget("COM7");
  const TargetSurvey survey = SurveyTarget(MakePlatform());
  ASSERT_TRUE(survey.found);
  EXPECT_EQ(survey.mode, TargetMode::Frontend);
  ASSERT_TRUE(survey.target);
  EXPECT_EQ(survey.target->product, ProductId::Norvik_RX200);
  EXPECT_EQ(survey.target->firmware, "1.2.3");
  for (const std::string& sent : bench.ports.at("COM7")->writes) {
    EXPECT_TRUE(sent == "#" || sent.rfind("<RU", 0) == 0 || sent.rfind("<RD", 0) == 0) << "sent " << sent;
  }
  EXPECT_EQ(bench.ports.at("COM7")->openPorts, 0) << "the port is closed again";
}

TEST_F(PageQueriesTest, TheSurveySaysWhatItCouldNotLearn) {
  AddModeOnlyTarget("COM3", "<!FF>");
  TargetSurvey survey = SurveyTarget(MakePlatform());
  EXPECT_TRUE(survey.found);
  EXPECT_EQ(survey.mode, TargetMode::Bootloader);
  EXPECT_FALSE(survey.target) << "a bootloader cannot tell its product";
  EXPECT_EQ(SurveyJson(survey), R"({"firmware":null,"found":true,"mode":"Bootloader","product":null})");

  ports.clear();
  bench.ports.clear();
  ports.push_back(TargetPort("COM4"));
  bench.Add("COM4");
  bench.busy.push_back("COM4");
  survey = SurveyTarget(MakePlatform());
  EXPECT_FALSE(survey.found);
  EXPECT_EQ(SurveyJson(survey), R"({"found":false,"portError":"Serial port busy","reason":"port-failed"})");

  ports.clear();
  EXPECT_EQ(SurveyJson(SurveyTarget(MakePlatform())), R"({"found":false,"portError":"","reason":"no-amplifier"})");
}

TEST(CataloguePickTest, TheNewestEntryForTheProductByItsNumbers) {
  const std::string catalogue = R"({"packages":[
    {"file":"a.pkg","product":{"id":16842753,"name":"Norvik_RX200"},"version":"1.9.0","size":1,"sha256":"aa"},
    {"file":"b.pkg","product":{"id":16842753,"name":"Norvik_RX200"},"version":"1.10.0","size":1,"sha256":"bb"},
    {"file":"c.pkg","product":{"id":16842754,"name":"Norvik_RX400"},"version":"9.0.0","size":1,"sha256":"cc"},
    {"file":"d.pkg","product":{"id":16842753,"name":"Norvik_RX200"},"version":"not a version","size":1,"sha256":"dd"},
    {"file":"e.pkg","product":{"id":16842753},"version":"99.0.0"}
  ]})";
  struct Case {
    std::int64_t product;
    const char* installed;
    const char* file;  // nullptr: no entry
    bool upToDate;
  };
  for (const Case c : {Case{16842753, "1.2.3", "b.pkg", false}, Case{16842753, "1.10.0", "b.pkg", true},
                       Case{16842754, "9.0.0", "c.pkg", true}, Case{16842755, "1.0.0", nullptr, false}}) {
    SCOPED_TRACE(c.product);
    const Result<CataloguePick> pick = PickFromCatalogue(catalogue, c.product, c.installed);
    ASSERT_TRUE(pick);
    ASSERT_EQ(pick->entry.has_value(), c.file != nullptr);
    if (c.file) {
      EXPECT_EQ((*pick->entry)["file"], c.file);
    }
    EXPECT_EQ(pick->upToDate, c.upToDate);
  }
  EXPECT_EQ(PickJson(PickFromCatalogue("[]", 1, "1.0.0")),
            R"({"entry":null,"message":"The firmware catalogue is not of the catalogue's form","upToDate":false})");
}

}  // namespace
}  // namespace programmer::testing
