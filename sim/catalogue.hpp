#pragma once
// The firmware catalogue of the update page: FOLDER/catalogue.json lists the
// package files beside it, each with its product, version, size and SHA-256,
// so that the page can offer the newest package for an amplifier and check
// the file it downloads.
//
// Unlike the rest of the simulator, this reads packages with the tool's own
// reader (src/package) and hashes with the tool's SHA-256 (src/platform): a
// catalogue must list exactly what the tool will accept, so an independent
// reader, which is what the simulator's checks want, is the wrong one here.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/expected.hpp"

namespace sim {

inline constexpr const char* kCatalogueFileName = "catalogue.json";

struct CatalogueEntry {
  std::string file;          // the name inside the folder, as its bytes are
  std::uint32_t productId = 0;
  std::string productName;   // the tool's display name of the product
  std::string version;
  std::uintmax_t size = 0;   // bytes
  std::string sha256;        // 64 lower-case hexadecimal digits
};

// The folder's packages, sorted by file name in byte order. Every regular
// file in the folder (a symbolic link to one too) is taken for a package,
// except catalogue.json itself and names that begin with a dot; folders are
// passed over. The first file that is not a valid package fails the whole
// listing with "<name> is not a valid package: <the reader's error>".
expected<std::vector<CatalogueEntry>, std::string> ReadCatalogueEntries(const std::filesystem::path& folder);

// {"packages":[...]}, indented by two spaces, with a final newline. Fails on
// a file name that is not UTF-8, which JSON cannot carry.
expected<std::string, std::string> CatalogueJson(const std::vector<CatalogueEntry>& entries);

// Writes FOLDER/catalogue.json for the folder's packages: into a temporary
// file in the folder first, renamed over catalogue.json only when all went
// well, so a failure leaves the folder as it was. Returns the entries written.
expected<std::vector<CatalogueEntry>, std::string> WriteCatalogue(const std::filesystem::path& folder);

// `programmer-sim catalogue FOLDER`: 0 written, 1 a package refused or a file
// not written, 2 a usage error.
int CatalogueMain(const std::vector<std::string>& args);

}  // namespace sim
