#pragma once
// What the web page asks the core besides a run: what a chosen package is,
// whether a fetched package is the one its catalogue names, which amplifier
// is connected (without writing anything to it), and what the catalogue
// offers it. The page shows the answers; it decides none of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/frontend.hpp"
#include "core/result.hpp"
#include "link/target_mode.hpp"
#include "package/package_catalogue.hpp"
#include "programmer/run_report.hpp"

namespace programmer {

// Reads and checks the package as a run would before it talks to the
// amplifier; the error is the one the run would print.
Result<PackageFacts> InspectPackage(const std::string& path);

enum class DownloadProblem {
  Read,    // the file could not be read
  Size,    // not the catalogue's size: cut short, or another file
  Digest,  // the catalogue's size, but not its SHA-256
};

struct DownloadRefusal {
  DownloadProblem problem = DownloadProblem::Read;
  std::string message;
};

// Whether the fetched file is the one that the catalogue names: its size
// first (a short download is told as such, not as another file), then its
// SHA-256 (64 hexadecimal digits, either case).
expected<void, DownloadRefusal> CheckDownload(const std::string& path, const std::string& sha256Hex,
                                              std::uint64_t size);

struct TargetSurvey {
  bool found = false;
  TargetMode mode = TargetMode::Offline;
  std::optional<TargetFacts> target;  // in its bootloader the amplifier cannot tell its product
  std::string portError;              // not found: why a port that may be its did not open
};

// Finds the amplifier as a run does, asks its mode and, in its application
// firmware, identifies it; reads only, and closes the port again.
TargetSurvey SurveyTarget(const Platform& platform);

// How the amplifier's installed firmware stands to the catalogue's entries
// for its product, and so what the page offers.
enum class CatalogueRelation {
  Newer,           // an entry is newer than the installed firmware: offer the newest
  UpToDate,        // the newest entry is installed: installing it again is a secondary choice
  InstalledNewer,  // the amplifier runs a newer firmware than every entry: no offer
  VersionUnknown,  // identified by its DSP memory: offer the newest, which cannot be compared
  Unidentified,    // the amplifier's product is not known: no offer at all
  NoEntry,         // no entry for the product
  Bootloader,      // in its bootloader the amplifier tells no product: the grouped list
  None,            // no amplifier asked about: only the list
};

// Where the amplifier was when it was asked about: nullopt for none asked.
struct CatalogueQuestion {
  std::optional<TargetMode> mode;
  ProductId product = ProductId::UndefinedProductId;
  FirmwareVersion firmware;  // empty: not known
};

struct CatalogueOffer {
  CatalogueRelation relation = CatalogueRelation::None;
  std::optional<CatalogueEntry> offer;      // the primary install: Newer and VersionUnknown only
  std::optional<CatalogueEntry> reinstall;  // UpToDate: the installed version again
  std::vector<CatalogueEntry> older;        // entries older than the installed version, newest first
  std::vector<CatalogueGroup> groups;       // every valid entry; the amplifier's product first
  std::size_t invalidEntries = 0;           // entries left out as unusable
};

// The offer of the catalogue's text for the amplifier. Fails only when the
// text is no catalogue at all.
Result<CatalogueOffer> OfferFromCatalogue(const std::string& catalogueText, const CatalogueQuestion& question);

}  // namespace programmer
