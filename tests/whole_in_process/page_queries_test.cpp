// The questions that the web page asks the core before a run: what a package
// is, whether a fetched file is the catalogue's, which amplifier is connected
// (asked without writing to it), and what the catalogue offers it.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "cli/page_json.hpp"
#include "cli/page_queries.hpp"
#include "core/format.hpp"
#include "core/text.hpp"
#include "platform/sha256.hpp"
#include "sim/device_config.hpp"
#include "sim/products.hpp"
#include "whole_in_process/frontend_fixture.hpp"

namespace programmer::testing {
namespace {

using PageQueriesTest = FrontEndTest;

// A valid package yields its product and version, and a refused one yields the message that
// InspectPackage passes on. One case each covers a wrong field, an oversized image, data that is
// not gzip and a file that ends too early.
TEST_F(PageQueriesTest, APackageIsReadAsARunReadsIt) {
  const Result<PackageFacts> good = InspectPackage(WritePackage(sim::ValidPackageFields(Image(2), kProduct, "2.0.1")));
  ASSERT_TRUE(good) << good.error().message;
  EXPECT_EQ(good->product, ProductId::Norvik_RX200);
  EXPECT_EQ(good->version, "2.0.1");

  // The messages are those a run prints after "FAILED! ".
  sim::PackageFields wrongMagic = sim::ValidPackageFields(Image(1), kProduct, "1.0.0");
  // Only the magic differs from a valid package, so no other field can cause the refusal.
  wrongMagic.magic = "ABCD";
  EXPECT_EQ(InspectPackage(WritePackage(wrongMagic)).error().message, "Invalid Magic");
  EXPECT_EQ(InspectPackage(WritePackage(sim::ValidPackageFields(Image(2048), kProduct, "1.0.0"))).error().message,
            "Programming file exceeds maximum size of 90112.");
  EXPECT_EQ(InspectPackage(WriteFile({'n', 'o', 't', ' ', 'g', 'z', 'i', 'p', ' ', 'd', 'a', 't', 'a'})).error().message,
            "gzip: invalid header");
  EXPECT_EQ(PackageFactsJson(InspectPackage(WriteFile({'x'}))), R"({"message":"unexpected EOF","ok":false,"problem":"incomplete"})");
}

// CheckDownload gets one real file and variations of the expected digest and size. The cases fix
// the order of the checks, the indifference to letter case and the kind reported for each failure.
TEST_F(PageQueriesTest, AFetchedPackageMustHaveTheCataloguesSizeThenDigest) {
  const std::vector<std::uint8_t> bytes = sim::WritePackage(sim::ValidPackageFields(Image(1), kProduct, "1.2.4"));
  const std::string path = WriteFile(bytes);
  const std::string digest = HexLower(Sha256(bytes));
  std::string otherDigest = digest;
  // Swapping one digit for '0', or for '1' where it already is '0', is certain to change the
  // digest while it stays well-formed hex of the same length.
  otherDigest[10] = otherDigest[10] == '0' ? '1' : '0';
  std::string upperDigest = digest;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : upperDigest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // One byte less is the smallest cut, so even a nearly complete download has to be noticed.
  const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
  const std::string cutPath = WriteFile(cut);
  struct Case {
    const char* name;
    std::string path;
    std::string digest;
    std::uint64_t size;
    // Null means that only the problem kind is checked, because the size message contains byte
    // counts that vary with the package. The exact wording is compared once, after the loop.
    const char* json;
  };
  // The cut file fails on both size and digest, so the answer "size" shows which check comes
  // first. In the last case the digest is right and only the size is one too high, so a matching
  // digest does not excuse a wrong size.
  const Case cases[] = {
      {"the catalogue's file", path, digest, bytes.size(), R"({"ok":true})"},
      {"a digest in upper case", path, upperDigest, bytes.size(), R"({"ok":true})"},
      {"another digest", path, otherDigest, bytes.size(),
       R"({"message":"The package is not the one that the catalogue names: its SHA-256 differs","ok":false,"problem":"digest"})"},
      // A download cut short is told by its size, before any digest is compared.
      {"cut short, digest of the whole", cutPath, digest, bytes.size(), nullptr},
      {"another size", path, digest, bytes.size() + 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = DownloadCheckJson(CheckDownload(c.path, c.digest, c.size));
    if (c.json) {
      EXPECT_EQ(json, c.json);
    } else {
      EXPECT_NE(json.find(R"("problem":"size")"), std::string::npos) << json;
    }
  }
  // A file that cannot be opened gets its own kind, Read, and is not reported as a wrong size of
  // zero bytes.
  const auto missing = CheckDownload(path + ".missing", digest, bytes.size());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().problem, DownloadProblem::Read);
  // The actual size comes first in the message and the expected size second.
  EXPECT_EQ(CheckDownload(cutPath, digest, bytes.size()).error().message,
            Format("The package is not the one that the catalogue names: it has %zu bytes, not %zu", cut.size(),
                   bytes.size()));
}

// The simulated port records what it was sent, so the test can check the traffic of the survey as
// well as its answer.
TEST_F(PageQueriesTest, TheSurveyIdentifiesTheAmplifierWithoutWritingToIt) {
  AddModelTarget("COM7");
  const TargetSurvey survey = SurveyTarget(MakePlatform());
  ASSERT_TRUE(survey.found);
  EXPECT_EQ(survey.mode, TargetMode::Frontend);
  // The target is optional even when an amplifier was found, so it must be checked before it is
  // dereferenced.
  ASSERT_TRUE(survey.target);
  EXPECT_EQ(survey.target->product, ProductId::Norvik_RX200);
  EXPECT_EQ(survey.target->firmware, "1.2.3");
  for (const std::string& sent : bench.ports.at("COM7")->writes) {
    // rfind with position 0 can match only at the start, which makes it a prefix test. A write
    // passes if it is exactly "#" or begins with "<RU" or "<RD"; any other command fails and is
    // printed.
    EXPECT_TRUE(sent == "#" || sent.rfind("<RU", 0) == 0 || sent.rfind("<RD", 0) == 0) << "sent " << sent;
  }
  // A port left open would stand in the way of the run that follows the survey.
  EXPECT_EQ(bench.ports.at("COM7")->openPorts, 0) << "the port is closed again";
}

// Three surveys in turn: an amplifier in bootloader mode, a port that is busy, and no port at all.
// The JSON must keep them apart, with null for what is unknown and a reason when nothing was
// found.
TEST_F(PageQueriesTest, TheSurveySaysWhatItCouldNotLearn) {
  AddModeOnlyTarget("COM3", "<!FF>");
  TargetSurvey survey = SurveyTarget(MakePlatform());
  EXPECT_TRUE(survey.found);
  EXPECT_EQ(survey.mode, TargetMode::Bootloader);
  EXPECT_FALSE(survey.target) << "a bootloader cannot tell its product";
  EXPECT_EQ(SurveyJson(survey), R"({"firmware":null,"firmwareKnown":false,"found":true,"mode":"Bootloader","product":null})");

  // Both the port list and the simulated ports are emptied, so that the bootloader on COM3 cannot
  // answer the next survey.
  ports.clear();
  bench.ports.clear();
  ports.push_back(TargetPort("COM4"));
  bench.Add("COM4");
  bench.busy.push_back("COM4");
  survey = SurveyTarget(MakePlatform());
  EXPECT_FALSE(survey.found);
  EXPECT_EQ(SurveyJson(survey), R"({"found":false,"portError":"Serial port busy","reason":"port-failed"})");

  // COM4 is still marked busy on the bench, but with no port listed it is not tried, so portError
  // is empty and the reason changes from port-failed to no-amplifier.
  ports.clear();
  EXPECT_EQ(SurveyJson(SurveyTarget(MakePlatform())), R"({"found":false,"portError":"","reason":"no-amplifier"})");
}

// Here the product is known but its firmware version is not. The JSON then has an empty firmware
// string with firmwareKnown false, unlike the bootloader case, where firmware and product are both
// null.
TEST_F(PageQueriesTest, AnAmplifierIdentifiedByItsDspHasNoVersionToShow) {
  const std::optional<sim::Product> product = sim::FindProduct("Tessaro_QA60.2");
  ASSERT_TRUE(product);
  const auto config = sim::ConfigFor(*product, sim::IdentifyPath::Dsp);
  ASSERT_TRUE(config);
  // The callback holds its own shared_ptr to the model, so the model lives as long as the port
  // that uses it and keeps its state between writes.
  auto model = std::make_shared<sim::TargetModel>(*config, sim::FaultPlan{});
  ports.push_back(TargetPort("COM5"));
  bench.Add("COM5")->onWrite = [model](MemoryPortState& state, const std::string& bytes) {
    state.Reply(model->Receive(bytes));
  };
  const TargetSurvey survey = SurveyTarget(MakePlatform());
  ASSERT_TRUE(survey.target);
  EXPECT_EQ(survey.target->product, ProductId::Tessaro_QA602);
  EXPECT_FALSE(survey.target->firmwareKnown);
  EXPECT_EQ(SurveyJson(survey),
            R"({"firmware":"","firmwareKnown":false,"found":true,"mode":"Frontend","product":)"
            R"({"display":"Tessaro QA60.2","id":33619969,"known":true,"name":"Tessaro_QA60.2"}})");
}

// Entries of one product (Norvik_RX200) at 1.3.0, 1.4.0, 1.9.0 and 1.10.0,
// one of another, and one that no rule admits.
const char* const kCatalogue = R"({"packages":[
  {"file":"rx-1.9.0.pkg","product":{"id":16842753,"name":"Norvik_RX200"},"version":"1.9.0","size":10,"sha256":"9999999999999999999999999999999999999999999999999999999999999999"},
  {"file":"rx-1.3.0.pkg","product":{"id":16842753,"name":"Norvik_RX200"},"version":"1.3.0","size":10,"sha256":"3333333333333333333333333333333333333333333333333333333333333333"},
  {"file":"rx-1.10.0.pkg","product":{"id":16842753,"name":"Norvik_RX200"},"version":"1.10.0","size":10,"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","notes":"Quieter start."},
  {"file":"rx-1.4.0.pkg","product":{"id":16842753,"name":"Norvik_RX200"},"version":"1.4.0","size":10,"sha256":"4444444444444444444444444444444444444444444444444444444444444444"},
  {"file":"rx400-2.0.0.pkg","product":{"id":16842754,"name":"Norvik_RX400"},"version":"2.0.0","size":10,"sha256":"2222222222222222222222222222222222222222222222222222222222222222"},
  {"file":"undefined.pkg","product":{"id":0,"name":"Undefined"},"version":"9.0.0","size":10,"sha256":"0000000000000000000000000000000000000000000000000000000000000000"}
]})";

// Keeps the order of the entries, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> Files(const std::vector<CatalogueEntry>& entries) {
  std::vector<std::string> files;
  for (const CatalogueEntry& entry : entries) files.push_back(entry.file);
  return files;
}

// Each case asks about the same catalogue, whose entries are deliberately out of version order,
// and changes only the mode, product and installed version.
TEST(CatalogueOfferTest, EachRelationOfTheInstalledVersionToTheEntries) {
  struct Case {
    const char* name;
    std::optional<TargetMode> mode;
    ProductId product;
    const char* firmware;
    CatalogueRelation relation;
    const char* offer;      // nullptr: none
    const char* reinstall;  // nullptr: none
    // Expected newest first, whatever the order in the catalogue.
    std::vector<std::string> older;
    // The product whose group must lead the list. RX200 leads by default, and a connected RX400
    // moves its own group to the front.
    ProductId firstGroup;
  };
  const ProductId rx200 = ProductId::Norvik_RX200;
  const ProductId rx400 = ProductId::Norvik_RX400;
  // Versions compare by number, part by part: 1.10.0 is above 1.9.0 because 10 is greater than 9,
  // though as text it would sort below. With 1.9.0 installed, 1.10.0 is offered, 1.4.0 and 1.3.0
  // are older, and the 1.9.0 entry itself appears in neither place. An unknown version still gets
  // the newest entry as its offer, but no older list, as there is nothing to compare with.
  const Case cases[] = {
      {"older installed", TargetMode::Frontend, rx200, "1.2.3", CatalogueRelation::Newer, "rx-1.10.0.pkg", nullptr, {},
       rx200},
      {"1.9.0 installed: 1.10.0 is newer", TargetMode::Frontend, rx200, "1.9.0", CatalogueRelation::Newer,
       "rx-1.10.0.pkg", nullptr, {"rx-1.4.0.pkg", "rx-1.3.0.pkg"}, rx200},
      {"newest installed", TargetMode::Frontend, rx200, "1.10.0", CatalogueRelation::UpToDate, nullptr,
       "rx-1.10.0.pkg", {"rx-1.9.0.pkg", "rx-1.4.0.pkg", "rx-1.3.0.pkg"}, rx200},
      {"installed newer than every entry", TargetMode::Frontend, rx200, "1.11.0", CatalogueRelation::InstalledNewer,
       nullptr, nullptr, {"rx-1.10.0.pkg", "rx-1.9.0.pkg", "rx-1.4.0.pkg", "rx-1.3.0.pkg"}, rx200},
      {"installed between entries of another product", TargetMode::Frontend, rx400, "2.0.1",
       CatalogueRelation::InstalledNewer, nullptr, nullptr, {"rx400-2.0.0.pkg"}, rx400},
      {"identified by its DSP", TargetMode::Frontend, rx200, "", CatalogueRelation::VersionUnknown, "rx-1.10.0.pkg",
       nullptr, {}, rx200},
      {"not identified", TargetMode::Frontend, ProductId::UndefinedProductId, "1.2.3", CatalogueRelation::Unidentified,
       nullptr, nullptr, {}, rx200},
      {"no entry for the product", TargetMode::Frontend, ProductId::Tessaro_QA602, "1.0.0", CatalogueRelation::NoEntry,
       nullptr, nullptr, {}, rx200},
      {"bootloader", TargetMode::Bootloader, ProductId::UndefinedProductId, "", CatalogueRelation::Bootloader, nullptr,
       nullptr, {}, rx200},
      {"no amplifier asked", std::nullopt, ProductId::UndefinedProductId, "", CatalogueRelation::None, nullptr, nullptr,
       {}, rx200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The catalogue is parsed afresh for each case, so no result depends on an earlier one.
    const Result<CatalogueOffer> offer = OfferFromCatalogue(kCatalogue, {c.mode, c.product, c.firmware});
    ASSERT_TRUE(offer) << offer.error().message;
    EXPECT_EQ(offer->relation, c.relation);
    // An absent entry and a null expectation both become an empty string, so one comparison covers
    // the presence and the file name.
    EXPECT_EQ(offer->offer ? offer->offer->file : "", c.offer ? c.offer : "");
    EXPECT_EQ(offer->reinstall ? offer->reinstall->file : "", c.reinstall ? c.reinstall : "");
    EXPECT_EQ(Files(offer->older), c.older);
    // The unusable entry is counted and left out, and its high version 9.0.0 does not affect any
    // offer.
    EXPECT_EQ(offer->invalidEntries, 1u) << "the product-0 entry";
    ASSERT_EQ(offer->groups.size(), 2u) << "the product-0 entry is in no group";
    EXPECT_EQ(offer->groups[0].product, c.firstGroup);
  }
}

// When the installed version is above every entry, the offer and the reinstall both stay empty and
// the entries appear only as older ones, the newer of the two first.
TEST(CatalogueOfferTest, TheDowngradeIsNeverThePrimaryOffer) {
  // 1.5.0 installed, only 1.3.0 and 1.4.0 listed.
  const char* catalogue = R"({"packages":[
    {"file":"rx-1.3.0.pkg","product":{"id":16842753},"version":"1.3.0","size":10,"sha256":"3333333333333333333333333333333333333333333333333333333333333333"},
    {"file":"rx-1.4.0.pkg","product":{"id":16842753},"version":"1.4.0","size":10,"sha256":"4444444444444444444444444444444444444444444444444444444444444444"}
  ]})";
  const Result<CatalogueOffer> offer =
      OfferFromCatalogue(catalogue, {TargetMode::Frontend, ProductId::Norvik_RX200, "1.5.0"});
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->relation, CatalogueRelation::InstalledNewer);
  EXPECT_FALSE(offer->offer);
  EXPECT_FALSE(offer->reinstall);
  EXPECT_EQ(Files(offer->older), (std::vector<std::string>{"rx-1.4.0.pkg", "rx-1.3.0.pkg"}));
}

// Compares the whole text, so a renamed, added or missing key fails. The product name comes from
// the id and not from the catalogue's "wrong name", notes pass through unchanged as text, and the
// notes key is absent where the entry has none. The third entry lacks its file, size and digest,
// so it counts as invalid and its 1.5.0 does not displace 1.4.0 as the newest.
TEST(CatalogueOfferTest, TheJsonThatThePageReads) {
  const char* catalogue = R"({"packages":[
    {"file":"rx-1.4.0.pkg","product":{"id":16842753,"name":"wrong name"},"version":"1.4.0","size":10,"sha256":"4444444444444444444444444444444444444444444444444444444444444444","notes":"<b>not HTML</b>"},
    {"file":"rx-1.3.0.pkg","product":{"id":16842753},"version":"1.3.0","size":10,"sha256":"3333333333333333333333333333333333333333333333333333333333333333"},
    {"product":{"id":16842753},"version":"1.5.0"}
  ]})";
  // This text is expected twice, in the product's group and as the offer, so both places must
  // describe the entry in the same way.
  const std::string newest =
      R"({"file":"rx-1.4.0.pkg","newest":true,"notes":"<b>not HTML</b>","product":{"display":"Norvik RX200","id":16842753,"known":true,"name":"Norvik_RX200"},"sha256":"4444444444444444444444444444444444444444444444444444444444444444","size":10,"version":"1.4.0"})";
  const std::string older =
      R"({"file":"rx-1.3.0.pkg","newest":false,"product":{"display":"Norvik RX200","id":16842753,"known":true,"name":"Norvik_RX200"},"sha256":"3333333333333333333333333333333333333333333333333333333333333333","size":10,"version":"1.3.0"})";
  // With 1.3.0 installed the 1.3.0 entry is listed in the group only: it is not older, and
  // reinstall is null because a newer entry is on offer.
  EXPECT_EQ(CatalogueOfferJson(OfferFromCatalogue(catalogue, {TargetMode::Frontend, ProductId::Norvik_RX200, "1.3.0"})),
            R"({"groups":[{"entries":[)" + newest + "," + older +
                R"(],"product":{"display":"Norvik RX200","id":16842753,"known":true,"name":"Norvik_RX200"}}],)"
                R"("invalidEntries":1,"offer":)" + newest + R"(,"ok":true,"older":[],"reinstall":null,"relation":"newer"})");
  // A catalogue that cannot be parsed, such as an HTML page sent in its place, still gives the
  // usual keys with empty values, plus the message and ok set to false.
  EXPECT_EQ(CatalogueOfferJson(OfferFromCatalogue("<html></html>", {})),
            R"({"groups":[],"invalidEntries":0,"message":"The firmware list is not JSON","offer":null,"ok":false,)"
            R"("older":[],"reinstall":null,"relation":"none"})");
}

}  // namespace
}  // namespace programmer::testing
