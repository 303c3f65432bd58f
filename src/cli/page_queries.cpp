/*
 * Answers the page's questions outside a run: it inspects a package file, compares a download with
 * its expected size and digest, surveys the connected amplifier, and weighs a catalogue against
 * what is installed. Each function stands alone and keeps nothing between calls. The page can pass
 * the mode, product and firmware from a survey into a catalogue question, which itself touches no
 * port.
 */
#include "cli/page_queries.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "cli/watched_port.hpp"
#include "core/format.hpp"
#include "core/text.hpp"
#include "link/auto_connect.hpp"
#include "package/firmware_package.hpp"
#include "platform/read_file.hpp"
#include "platform/sha256.hpp"
#include "programmer/mcu_programmer.hpp"
#include "target/identify.hpp"

namespace programmer {

Result<PackageFacts> InspectPackage(const std::string& path) {
  const Result<McuFirmwarePackage> package = ReadMcuFirmwarePackage(path);
  if (!package) return Fail(package.error().message);
  if (Result<void> fits = CheckImageFits(*package); !fits) return Fail(fits.error());
  // Keeps the package's raw product number beside the enumerator it converts to, so the page can
  // show both.
  return PackageFacts{ToProductId(package->ProductId), package->ProductId, package->Version};
}

expected<void, DownloadRefusal> CheckDownload(const std::string& path, const std::string& sha256Hex,
                                              std::uint64_t size) {
  const Result<std::vector<std::uint8_t>> bytes = ReadWholeFile(path);
  if (!bytes) return unexpected(DownloadRefusal{DownloadProblem::Read, bytes.error().message});
  if (bytes->size() != size) {
    return unexpected(DownloadRefusal{
        DownloadProblem::Size, Format("The package is not the one that the catalogue names: it has %zu bytes, not %llu",
                                      bytes->size(), static_cast<unsigned long long>(size))});
  }
  std::string wanted = sha256Hex;
  // The computed digest is in lower case, so the wanted one is lowered before the comparison. The
  // parameter is unsigned char because std::tolower is undefined for negative values other than
  // EOF.
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  if (HexLower(Sha256(*bytes)) != wanted) {
    return unexpected(DownloadRefusal{DownloadProblem::Digest,
                                      "The package is not the one that the catalogue names: its SHA-256 differs"});
  }
  return {};
}

TargetSurvey SurveyTarget(const Platform& platform) {
  TargetSurvey survey;
  auto watch = std::make_shared<PortWatch>();
  ProgrammerConnection conn;
  conn.opener = WatchedOpener(platform.openPort, watch);
  if (!AutoConnect(conn, platform.listPorts)) {
    // Several ports may have failed to open; only the first failure is told.
    if (!watch->openFailures.empty()) survey.portError = watch->openFailures.front();
    return survey;
  }
  // If the mode cannot be read, found stays false and portError empty, and the port is still
  // closed below.
  const Result<TargetMode> mode = GetTargetMode(conn);
  if (mode) {
    survey.found = *mode != TargetMode::Offline;
    survey.mode = *mode;
  }
  if (survey.found && survey.mode == TargetMode::Frontend) {
    // As a run does: a failed identification leaves the product undefined.
    const Result<Identity> identity = Identify(conn);
    survey.target = identity ? TargetFacts{identity->productId, identity->firmwareVersion, identity->firmwareKnown}
                             : TargetFacts{ProductId::UndefinedProductId, FirmwareVersion{}, false};
  }
  (void)conn.Disconnect();
  return survey;
}

Result<CatalogueOffer> OfferFromCatalogue(const std::string& catalogueText, const CatalogueQuestion& question) {
  const Result<Catalogue> catalogue = ReadCatalogue(catalogueText);
  if (!catalogue) return Fail(catalogue.error());
  CatalogueOffer answer;
  // Set before any of the early returns, so the grouped list goes out whichever relation is
  // reached.
  answer.invalidEntries = catalogue->problems.size();
  answer.groups = GroupByProduct(*catalogue, question.product);

  if (!question.mode || *question.mode == TargetMode::Offline) return answer;
  if (*question.mode == TargetMode::Bootloader) {
    answer.relation = CatalogueRelation::Bootloader;
    return answer;
  }
  if (question.product == ProductId::UndefinedProductId) {
    answer.relation = CatalogueRelation::Unidentified;
    return answer;
  }
  const auto own = std::find_if(answer.groups.begin(), answer.groups.end(),
                                [&](const CatalogueGroup& group) { return group.product == question.product; });
  if (own == answer.groups.end()) {
    answer.relation = CatalogueRelation::NoEntry;
    return answer;
  }
  // Relies on a group having at least one entry and on its entries being ordered newest first.
  const CatalogueEntry& newest = own->entries.front();
  const std::optional<VersionNumbers> installed = ParseVersionNumbers(question.firmware);
  if (!installed) {
    answer.relation = CatalogueRelation::VersionUnknown;
    answer.offer = newest;
    return answer;
  }
  for (const CatalogueEntry& entry : own->entries) {
    // The comparison is strict, so the installed version itself is not listed. With 1.2.0
    // installed and entries 1.3.0, 1.2.0 and 1.1.0, older holds 1.1.0 and the offer is 1.3.0. When
    // the installed firmware is newer than all entries, they all land here and nothing is offered.
    if (entry.numbers < *installed) answer.older.push_back(entry);
  }
  if (newest.numbers > *installed) {
    answer.relation = CatalogueRelation::Newer;
    answer.offer = newest;
  } else if (newest.numbers == *installed) {
    answer.relation = CatalogueRelation::UpToDate;
    answer.reinstall = newest;
  } else {
    answer.relation = CatalogueRelation::InstalledNewer;
  }
  return answer;
}

}  // namespace programmer
