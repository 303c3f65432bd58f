#include "cli/page_queries.hpp"

#include <array>
#include <charconv>
#include <vector>

#include "cli/watched_port.hpp"
#include "core/text.hpp"
#include "link/auto_connect.hpp"
#include "package/firmware_package.hpp"
#include "platform/read_file.hpp"
#include "platform/sha256.hpp"
#include "programmer/mcu_programmer.hpp"
#include "target/identify.hpp"

namespace programmer {

namespace {

// "major.minor.patch" as numbers; nullopt for anything else.
std::optional<std::array<unsigned, 3>> VersionNumbers(const std::string& text) {
  std::array<unsigned, 3> numbers{};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    const auto [next, error] = std::from_chars(at, end, numbers[i]);
    if (error != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  return numbers;
}

bool IsCatalogueEntry(const nlohmann::json& entry) {
  return entry.is_object() && entry.contains("file") && entry["file"].is_string() && entry.contains("product") &&
         entry["product"].is_object() && entry["product"].contains("id") && entry["product"]["id"].is_number_integer() &&
         entry.contains("version") && entry["version"].is_string() &&
         VersionNumbers(entry["version"].get<std::string>()).has_value() && entry.contains("sha256") &&
         entry["sha256"].is_string();
}

}  // namespace

Result<PackageFacts> InspectPackage(const std::string& path) {
  const Result<McuFirmwarePackage> package = ReadMcuFirmwarePackage(path);
  if (!package) return Fail(package.error().message);
  if (Result<void> fits = CheckImageFits(*package); !fits) return Fail(fits.error());
  return PackageFacts{ToProductId(package->ProductId), package->ProductId, package->Version};
}

Result<void> CheckPackageDigest(const std::string& path, const std::string& sha256Hex) {
  const Result<std::vector<std::uint8_t>> bytes = ReadWholeFile(path);
  if (!bytes) return Fail(bytes.error());
  if (HexLower(Sha256(*bytes)) != sha256Hex) {
    return Fail("The package is not the one that the catalogue names: its SHA-256 differs");
  }
  return {};
}

TargetSurvey SurveyTarget(const Platform& platform) {
  TargetSurvey survey;
  auto watch = std::make_shared<PortWatch>();
  ProgrammerConnection conn;
  conn.opener = WatchedOpener(platform.openPort, watch);
  if (!AutoConnect(conn, platform.listPorts)) {
    if (!watch->openFailures.empty()) survey.portError = watch->openFailures.front();
    return survey;
  }
  const Result<TargetMode> mode = GetTargetMode(conn);
  if (mode) {
    survey.found = *mode != TargetMode::Offline;
    survey.mode = *mode;
  }
  if (survey.found && survey.mode == TargetMode::Frontend) {
    // As a run does: a failed identification leaves the product undefined.
    const Result<Identity> identity = Identify(conn);
    survey.target = identity ? TargetFacts{identity->productId, identity->firmwareVersion}
                             : TargetFacts{ProductId::UndefinedProductId, FirmwareVersion{}};
  }
  (void)conn.Disconnect();
  return survey;
}

Result<CataloguePick> PickFromCatalogue(const std::string& catalogueText, std::int64_t productId,
                                        const std::string& installed) {
  const nlohmann::json catalogue = nlohmann::json::parse(catalogueText, nullptr, false);
  if (!catalogue.is_object() || !catalogue.contains("packages") || !catalogue["packages"].is_array()) {
    return Fail("The firmware catalogue is not of the catalogue's form");
  }
  CataloguePick pick;
  std::array<unsigned, 3> newest{};
  for (const nlohmann::json& entry : catalogue["packages"]) {
    if (!IsCatalogueEntry(entry) || entry["product"]["id"].get<std::int64_t>() != productId) continue;
    const std::array<unsigned, 3> version = *VersionNumbers(entry["version"].get<std::string>());
    if (!pick.entry || version > newest) {
      pick.entry = entry;
      newest = version;
    }
  }
  pick.upToDate = pick.entry && VersionNumbers(installed) == newest;
  return pick;
}

}  // namespace programmer
