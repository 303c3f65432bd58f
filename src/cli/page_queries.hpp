#pragma once
// What the web page asks the core besides a run: what a chosen package is,
// whether a fetched package is the one its catalogue names, which amplifier
// is connected (without writing anything to it), and which catalogue entry
// it should get. The page shows the answers; it decides none of them.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/frontend.hpp"
#include "core/result.hpp"
#include "link/target_mode.hpp"
#include "programmer/run_report.hpp"

namespace programmer {

// Reads and checks the package as a run would before it talks to the
// amplifier; the error is the one the run would print.
Result<PackageFacts> InspectPackage(const std::string& path);

// Whether the file's SHA-256 is the given one (64 hexadecimal digits).
Result<void> CheckPackageDigest(const std::string& path, const std::string& sha256Hex);

struct TargetSurvey {
  bool found = false;
  TargetMode mode = TargetMode::Offline;
  std::optional<TargetFacts> target;  // in its bootloader the amplifier cannot tell its product
  std::string portError;              // not found: why a port that may be its did not open
};

// Finds the amplifier as a run does, asks its mode and, in its application
// firmware, identifies it; reads only, and closes the port again.
TargetSurvey SurveyTarget(const Platform& platform);

struct CataloguePick {
  std::optional<nlohmann::json> entry;  // the newest entry for the product
  bool upToDate = false;                // the installed firmware is that entry's version
};

// The newest entry of the catalogue's text for the product; versions compare
// as three numbers. An entry that is not of the catalogue's form is skipped.
Result<CataloguePick> PickFromCatalogue(const std::string& catalogueText, std::int64_t productId,
                                        const std::string& installed);

}  // namespace programmer
