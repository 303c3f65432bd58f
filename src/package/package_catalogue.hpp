#pragma once
// The update page's firmware catalogue ({"packages":[...]}) read by one set
// of rules: the page's offer and the catalogue writer of the simulator both
// take their entries from here, so that the page never lists what the
// writer would refuse, nor the reverse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "product/product_id.hpp"

namespace programmer {

struct CatalogueEntry {
  std::string file;     // a name in the catalogue's own folder: no path, no leading dot
  ProductId product = ProductId::UndefinedProductId;  // always one of the known products
  std::string version;  // as written: three decimal numbers
  VersionNumbers numbers{};
  std::uint64_t size = 0;            // bytes of the package file, 1 to kMaxPackageFile
  std::string sha256;                // 64 hexadecimal digits, lower case
  std::optional<std::string> notes;  // release notes, plain text
  bool newest = false;               // no entry of its product has a higher version
};

struct Catalogue {
  // The valid entries, in the order of the text.
  std::vector<CatalogueEntry> entries;
  // One line for each entry left out, naming it by its file where it has
  // one: "<file>: <why>". Two entries of one product and version are both
  // left out, since nothing tells which of them is meant.
  std::vector<std::string> problems;
};

// Reads the catalogue's text. Fails only when the text is not a catalogue at
// all (not JSON, or no "packages" array); unusable entries are left out and
// told in `problems`.
Result<Catalogue> ReadCatalogue(std::string_view text);

struct CatalogueGroup {
  ProductId product = ProductId::UndefinedProductId;
  std::vector<CatalogueEntry> entries;  // newest first
};

// Every entry grouped by product: `first` (when it is a known product) leads,
// the others follow by product value; within a group the newest comes first.
std::vector<CatalogueGroup> GroupByProduct(const Catalogue& catalogue, ProductId first);

}  // namespace programmer
