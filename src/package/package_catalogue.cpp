/*
 * Turns the catalogue's JSON text into checked entries and arranges them by product. ReadCatalogue
 * parses the text and passes each array item through ReadEntry, which yields either an entry or
 * the reason for a problem line, so one bad item does not cost the rest of the list. Clashing
 * entries are dropped next and the newest flags are set last, on what remains. GroupByProduct
 * works on copies of the entries and leaves the catalogue as it was.
 */
#include "package/package_catalogue.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "package/firmware_package.hpp"

namespace programmer {
namespace {

using nlohmann::json;

// A name the page can fetch beside the catalogue: no folder (the page asks
// for it by a URL, whose separator is the slash), no dot-file (the server
// refuses those). Other bytes are the file system's business; the page
// escapes them in the URL.
bool IsPlainFileName(const std::string& name) {
  // The emptiness test comes first because front() on an empty string is undefined.
  return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

bool IsSha256Hex(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

// The entry's fields by the catalogue's rules; the error says which rule it breaks.
Result<CatalogueEntry> ReadEntry(const json& item) {
  if (!item.is_object()) return Fail("not an object");
  CatalogueEntry entry;

  const auto file = item.find("file");
  // Here and below, the type is tested before get(), which throws on a mismatch; nothing in this
  // file catches that.
  if (file == item.end() || !file->is_string()) return Fail("no file name");
  entry.file = file->get<std::string>();
  if (!IsPlainFileName(entry.file)) return Fail("the file name is not a plain name in the catalogue's folder");

  const auto product = item.find("product");
  if (product == item.end() || !product->is_object()) return Fail("no product");
  const auto id = product->find("id");
  if (id == product->end() || !id->is_number_integer()) return Fail("no product id");
  const auto value = id->get<std::int64_t>();
  // The range is checked on 64 bits before the cast, which would otherwise cut 4294967297 down to
  // 1 and could let it pass for a known product.
  if (value <= 0 || value > 0xFFFFFFFF || ToProductId(static_cast<std::uint32_t>(value)) == ProductId::UndefinedProductId) {
    return Fail(Format("the product id %lld is not one of the known products", static_cast<long long>(value)));
  }
  entry.product = ToProductId(static_cast<std::uint32_t>(value));

  const auto version = item.find("version");
  if (version == item.end() || !version->is_string()) return Fail("no version");
  entry.version = version->get<std::string>();
  const std::optional<VersionNumbers> numbers = ParseVersionNumbers(entry.version);
  if (!numbers) return Fail("the version \"" + entry.version + "\" is not three decimal numbers");
  entry.numbers = *numbers;

  const auto size = item.find("size");
  // A size written as 1024.0 is a float to the parser and is refused, as is 0.
  if (size == item.end() || !size->is_number_integer() || size->get<std::int64_t>() <= 0 ||
      static_cast<std::uint64_t>(size->get<std::int64_t>()) > kMaxPackageFile) {
    return Fail(Format("the size is not a number of bytes from 1 to %llu",
                       static_cast<unsigned long long>(kMaxPackageFile)));
  }
  entry.size = static_cast<std::uint64_t>(size->get<std::int64_t>());

  const auto sha256 = item.find("sha256");
  if (sha256 == item.end() || !sha256->is_string() || !IsSha256Hex(sha256->get<std::string>())) {
    return Fail("the SHA-256 is not 64 hexadecimal digits");
  }
  entry.sha256 = LowerCase(sha256->get<std::string>());

  // Notes are optional: without the key the field stays unset, but a null is refused like any
  // other value that is not text.
  if (const auto notes = item.find("notes"); notes != item.end()) {
    if (!notes->is_string()) return Fail("the notes are not text");
    entry.notes = notes->get<std::string>();
  }
  return entry;
}

// The entry's name in a problem: its file where it has one as text.
std::string EntryName(const json& item, std::size_t index) {
  if (item.is_object()) {
    const auto file = item.find("file");
    if (file != item.end() && file->is_string() && !file->get<std::string>().empty()) return file->get<std::string>();
  }
  // Counted from 1, so the first item without a usable name is called "entry 1".
  return Format("entry %zu", index + 1);
}

// Leaves out every entry that shares its file, or its product and version,
// with another: either would be a guess.
void LeaveOutClashes(Catalogue& catalogue) {
  const std::vector<CatalogueEntry>& entries = catalogue.entries;
  // Clashes are only flagged in the loops and removed afterwards. Were an entry erased at once,
  // the others sharing its file or version would no longer find it and one would survive; this
  // way, of three equal entries all three go.
  std::vector<bool> clash(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (std::size_t j = 0; j < entries.size(); ++j) {
      if (i == j) continue;
      if (entries[i].file == entries[j].file) {
        catalogue.problems.push_back(entries[i].file + ": the file is listed twice");
        clash[i] = true;
        // One problem line per entry is enough. The partner gets its own line when the outer loop
        // reaches it, since each pair is compared from both sides.
        break;
      }
      if (entries[i].product == entries[j].product && entries[i].numbers == entries[j].numbers) {
        catalogue.problems.push_back(entries[i].file + ": the same product and version (" + String(entries[i].product) +
                                     " " + entries[i].version + ") as " + entries[j].file);
        clash[i] = true;
        break;
      }
    }
  }
  std::vector<CatalogueEntry> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!clash[i]) kept.push_back(entries[i]);
  }
  catalogue.entries = std::move(kept);
}

void MarkNewest(Catalogue& catalogue) {
  std::map<ProductId, VersionNumbers> newest;
  for (const CatalogueEntry& entry : catalogue.entries) {
    auto [at, added] = newest.emplace(entry.product, entry.numbers);
    // emplace leaves an existing value alone, so a product seen before has to be raised to the
    // higher version by hand.
    if (!added) at->second = std::max(at->second, entry.numbers);
  }
  // at() cannot throw here, because the first loop added every entry's product to the map.
  for (CatalogueEntry& entry : catalogue.entries) entry.newest = entry.numbers == newest.at(entry.product);
}

}  // namespace

Result<Catalogue> ReadCatalogue(std::string_view text) {
  // With exceptions turned off, a syntax error comes back as a discarded value instead of being
  // thrown.
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded()) return Fail("The firmware list is not JSON");
  const auto packages = document.is_object() ? document.find("packages") : document.end();
  // The object test is repeated first so that, for any other kind of document, the iterator is
  // neither compared further nor followed.
  if (!document.is_object() || packages == document.end() || !packages->is_array()) {
    return Fail("The firmware list has no \"packages\" array");
  }
  Catalogue catalogue;
  for (std::size_t i = 0; i < packages->size(); ++i) {
    const json& item = (*packages)[i];
    Result<CatalogueEntry> entry = ReadEntry(item);
    if (entry) {
      catalogue.entries.push_back(std::move(*entry));
    } else {
      catalogue.problems.push_back(EntryName(item, i) + ": " + entry.error().message);
    }
  }
  // Must run before MarkNewest. If 2.0.0 is listed twice for a product beside a single 1.0.0, both
  // 2.0.0 entries go and 1.0.0 becomes the newest; in the reverse order no remaining entry of that
  // product would be marked.
  LeaveOutClashes(catalogue);
  MarkNewest(catalogue);
  return catalogue;
}

std::vector<CatalogueGroup> GroupByProduct(const Catalogue& catalogue, ProductId first) {
  std::map<ProductId, std::vector<CatalogueEntry>> byProduct;
  for (const CatalogueEntry& entry : catalogue.entries) byProduct[entry.product].push_back(entry);
  std::vector<CatalogueGroup> groups;
  for (auto& [product, entries] : byProduct) {
    // The sort is not stable, but entries from ReadCatalogue hold no two equal versions of one
    // product, so their order is fully determined.
    std::sort(entries.begin(), entries.end(),
              [](const CatalogueEntry& a, const CatalogueEntry& b) { return a.numbers > b.numbers; });
    CatalogueGroup group{product, std::move(entries)};
    // The map yields products in ascending order, so only this one needs moving: products 1, 2 and
    // 3 with 2 as first come out as 2, 1, 3. If first has no entries, the ascending order simply
    // stands.
    if (product == first) {
      groups.insert(groups.begin(), std::move(group));
    } else {
      groups.push_back(std::move(group));
    }
  }
  return groups;
}

}  // namespace programmer
