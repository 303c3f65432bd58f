// What a package reader's error means for the owner holding the file: each
// kind of broken file, read by the real reader, gets its plain kind, so that
// a changed reader message cannot silently lose its meaning on the page.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/package_problem.hpp"
#include "cli/page_json.hpp"
#include "cli/page_queries.hpp"
#include "whole_in_process/frontend_fixture.hpp"

namespace programmer::testing {
namespace {

using PackageProblemTest = FrontEndTest;

// Broken files go through InspectPackage, and the reader's error text is then handed to
// PackageProblemOf, so a reworded message that no longer maps to its kind fails here.
TEST_F(PackageProblemTest, EachBrokenFileHasItsPlainKind) {
  const std::vector<std::uint8_t> good = sim::WritePackage(sim::ValidPackageFields(Image(4), kProduct, "1.4.0"));
  sim::PackageFields wrongMagic = sim::ValidPackageFields(Image(1), kProduct, "1.0.0");
  wrongMagic.magic = "ABCD";
  struct Row {
    const char* what;
    // The file is written only when its row runs. The lambdas capture good and wrongMagic by
    // reference, so both must outlive rows.
    std::function<std::string()> file;
    PackageProblem problem;
  };
  const std::vector<Row> rows{
      {"one byte", [&] { return WriteFile({'x'}); }, PackageProblem::Incomplete},
      {"cut in half", [&] { return WriteFile({good.begin(), good.begin() + static_cast<long>(good.size() / 2)}); },
       PackageProblem::Incomplete},
      {"a wrong checksum",
       [&] {
         std::vector<std::uint8_t> bytes = good;
         // A gzip trailer is eight bytes, four of CRC-32 and then four of length. Size minus 6 is
         // the third CRC byte, so the data and the length stay intact and only the checksum
         // disagrees.
         bytes[bytes.size() - 6] ^= 0x01;  // inside the trailer's CRC-32
         return WriteFile(bytes);
       },
       PackageProblem::Damaged},
      {"no gzip at all", [&] { return WriteFile({'n', 'o', 't', ' ', 'g', 'z', 'i', 'p', ' ', 'd', 'a', 't', 'a'}); },
       PackageProblem::NotAPackage},
      {"too large for the amplifier", [&] { return WritePackage(sim::ValidPackageFields(Image(2048), kProduct, "1.0.0")); },
       PackageProblem::TooLarge},
      {"a wrong magic", [&] { return WritePackage(wrongMagic); }, PackageProblem::Invalid},
  };
  for (const Row& row : rows) {
    const Result<PackageFacts> read = InspectPackage(row.file());
    // Stops the test if a broken file is accepted, since the next check reads error().
    ASSERT_FALSE(read) << row.what;
    // Comparing names rather than enum values makes a failure print readable kinds.
    EXPECT_EQ(std::string(PackageProblemName(PackageProblemOf(read.error().message))), PackageProblemName(row.problem))
        << row.what << ": " << read.error().message;
  }
  // The page receives the reader's own message next to the plain kind.
  EXPECT_EQ(PackageFactsJson(InspectPackage(WriteFile({'x'}))),
            R"({"message":"unexpected EOF","ok":false,"problem":"incomplete"})");
}

// The message stays a checksum error while the reason changes from Package to Product, so the
// field's presence must depend on the reason and not on the text.
TEST(PackageProblemOutcomeTest, ARefusedPackageCarriesItsKindAndNoOtherOutcomeDoes) {
  RunOutcome refused;
  refused.kind = OutcomeKind::Refused;
  refused.reason = OutcomeReason::Package;
  refused.message = "gzip: invalid checksum";
  EXPECT_NE(OutcomeJson(refused).find(R"("packageProblem":"damaged")"), std::string::npos) << OutcomeJson(refused);
  refused.reason = OutcomeReason::Product;
  EXPECT_EQ(OutcomeJson(refused).find("packageProblem"), std::string::npos) << OutcomeJson(refused);
}

}  // namespace
}  // namespace programmer::testing
