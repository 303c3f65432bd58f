#include "sim/catalogue.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "package/firmware_package.hpp"
#include "platform/read_file.hpp"
#include "platform/sha256.hpp"
#include "product/product_id.hpp"

namespace sim {
namespace {

namespace fs = std::filesystem;

bool IsListed(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (name == kCatalogueFileName || name.starts_with('.')) return false;
  std::error_code ignored;
  return entry.is_regular_file(ignored);
}

expected<CatalogueEntry, std::string> ReadEntry(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto package = programmer::ReadMcuFirmwarePackage(path.string());
  if (!package) return unexpected(name + " is not a valid package: " + package.error().message);
  const auto bytes = programmer::ReadWholeFile(path.string());
  if (!bytes) return unexpected(name + ": " + bytes.error().message);
  const auto product = static_cast<programmer::ProductId>(static_cast<std::int64_t>(package->ProductId));
  return CatalogueEntry{name,
                        package->ProductId,
                        programmer::String(product),
                        package->Version,
                        bytes->size(),
                        programmer::HexLower(programmer::Sha256(*bytes))};
}

// A sibling of the catalogue that the listing passes over (its name begins
// with a dot), one per process.
fs::path TemporaryPath(const fs::path& folder) {
  return folder / ("." + std::string(kCatalogueFileName) + "." + std::to_string(::getpid()) + ".tmp");
}

expected<void, std::string> WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return unexpected("cannot write " + path.string());
  return {};
}

}  // namespace

expected<std::vector<CatalogueEntry>, std::string> ReadCatalogueEntries(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return unexpected("cannot list " + folder.string() + ": " + error.message());
  std::vector<fs::path> paths;
  for (const fs::directory_entry& entry : it) {
    if (IsListed(entry)) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

  std::vector<CatalogueEntry> entries;
  for (const fs::path& path : paths) {
    auto entry = ReadEntry(path);
    if (!entry) return unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

expected<std::string, std::string> CatalogueJson(const std::vector<CatalogueEntry>& entries) {
  // The versions passed the package's JSON decoder and the product names are
  // ASCII: only a file name can be other than UTF-8.
  for (const CatalogueEntry& entry : entries) {
    try {
      (void)nlohmann::json(entry.file).dump();
    } catch (const nlohmann::json::type_error&) {
      return unexpected(entry.file + ": the file name is not UTF-8 text, which JSON cannot carry");
    }
  }
  // Keys in the order written, as the page reads them.
  nlohmann::ordered_json packages = nlohmann::ordered_json::array();
  for (const CatalogueEntry& entry : entries) {
    packages.push_back({{"file", entry.file},
                        {"product", {{"id", entry.productId}, {"name", entry.productName}}},
                        {"version", entry.version},
                        {"size", entry.size},
                        {"sha256", entry.sha256}});
  }
  const nlohmann::ordered_json catalogue = {{"packages", std::move(packages)}};
  return catalogue.dump(2) + "\n";
}

expected<std::vector<CatalogueEntry>, std::string> WriteCatalogue(const fs::path& folder) {
  auto entries = ReadCatalogueEntries(folder);
  if (!entries) return unexpected(entries.error());
  const auto text = CatalogueJson(*entries);
  if (!text) return unexpected(text.error());

  const fs::path temporary = TemporaryPath(folder);
  const fs::path target = folder / kCatalogueFileName;
  std::error_code ignored;
  if (const auto written = WriteFile(temporary, *text); !written) {
    fs::remove(temporary, ignored);
    return unexpected(written.error());
  }
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) {
    fs::remove(temporary, ignored);
    return unexpected("cannot write " + target.string() + ": " + error.message());
  }
  return entries;
}

}  // namespace sim
