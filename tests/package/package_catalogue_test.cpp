// The catalogue's rules: which entries are usable, which clash, which is the
// newest of its product, and the grouping that the bootloader list shows.

#include "package/package_catalogue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/format.hpp"

namespace programmer {
namespace {

const std::string kDigest(64, 'a');

// One entry's JSON text with the fields given as they are written.
std::string Entry(const std::string& file, const std::string& productId, const std::string& version,
                  const std::string& size = "1000", const std::string& sha256 = "\"" + kDigest + "\"") {
  return R"({"file":)" + file + R"(,"product":{"id":)" + productId + R"(,"name":"x"},"version":)" + version +
         R"(,"size":)" + size + R"(,"sha256":)" + sha256 + "}";
}

std::string CatalogueOf(const std::vector<std::string>& entries) {
  std::string text = R"({"packages":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
  return text + "]}";
}

TEST(ReadCatalogue, EachMalformedEntryIsLeftOutAndNamed) {
  struct Case {
    const char* name;
    std::string entry;
    const char* problem;  // nullptr: valid
  };
  const Case cases[] = {
      {"valid", Entry(R"("rx.pkg")", "16842753", R"("1.4.0")"), nullptr},
      {"upper-case digest", Entry(R"("rx.pkg")", "16842753", R"("1.4.0")", "1000", "\"" + std::string(64, 'A') + "\""),
       nullptr},
      {"largest size", Entry(R"("rx.pkg")", "16842753", R"("1.4.0")", "134217728"), nullptr},
      // The page escapes a name's bytes in the URL; only a folder or a dot-file is refused.
      {"backslash and tab in the name", Entry(R"("back\\slash\t.pkg")", "16842753", R"("1.4.0")"), nullptr},
      {"with notes", R"({"file":"rx.pkg","product":{"id":16842753},"version":"1.4.0","size":1,"sha256":")" + kDigest +
                         R"(","notes":"Fixes the hum."})",
       nullptr},
      {"not an object", R"("rx.pkg")", "entry 1: not an object"},
      {"no file", R"({"product":{"id":16842753},"version":"1.4.0","size":1,"sha256":")" + kDigest + R"("})",
       "entry 1: no file name"},
      {"file a number", Entry("7", "16842753", R"("1.4.0")"), "entry 1: no file name"},
      {"file with a folder", Entry(R"("../rx.pkg")", "16842753", R"("1.4.0")"),
       "../rx.pkg: the file name is not a plain name in the catalogue's folder"},
      {"file in a folder below", Entry(R"("firmware/rx.pkg")", "16842753", R"("1.4.0")"),
       "firmware/rx.pkg: the file name is not a plain name in the catalogue's folder"},
      {"dot-file", Entry(R"(".rx.pkg")", "16842753", R"("1.4.0")"),
       ".rx.pkg: the file name is not a plain name in the catalogue's folder"},
      {"empty file name", Entry(R"("")", "16842753", R"("1.4.0")"),
       "entry 1: the file name is not a plain name in the catalogue's folder"},
      {"no product", R"({"file":"rx.pkg","version":"1.4.0","size":1,"sha256":")" + kDigest + R"("})",
       "rx.pkg: no product"},
      {"product id text", Entry(R"("rx.pkg")", R"("16842753")", R"("1.4.0")"), "rx.pkg: no product id"},
      {"product id fraction", Entry(R"("rx.pkg")", "16842753.5", R"("1.4.0")"), "rx.pkg: no product id"},
      {"product 0", Entry(R"("rx.pkg")", "0", R"("1.0.0")"),
       "rx.pkg: the product id 0 is not one of the known products"},
      {"unknown product", Entry(R"("rx.pkg")", "16842760", R"("1.0.0")"),
       "rx.pkg: the product id 16842760 is not one of the known products"},
      {"negative product", Entry(R"("rx.pkg")", "-16842753", R"("1.0.0")"),
       "rx.pkg: the product id -16842753 is not one of the known products"},
      {"product past 32 bits", Entry(R"("rx.pkg")", "4311810049", R"("1.0.0")"),
       "rx.pkg: the product id 4311810049 is not one of the known products"},
      {"no version", Entry(R"("rx.pkg")", "16842753", "null"), "rx.pkg: no version"},
      {"version v1.5", Entry(R"("rx.pkg")", "16842753", R"("v1.5")"),
       "rx.pkg: the version \"v1.5\" is not three decimal numbers"},
      {"two numbers", Entry(R"("rx.pkg")", "16842753", R"("1.5")"),
       "rx.pkg: the version \"1.5\" is not three decimal numbers"},
      {"four numbers", Entry(R"("rx.pkg")", "16842753", R"("1.5.0.1")"),
       "rx.pkg: the version \"1.5.0.1\" is not three decimal numbers"},
      {"leading zero", Entry(R"("rx.pkg")", "16842753", R"("1.05.0")"),
       "rx.pkg: the version \"1.05.0\" is not three decimal numbers"},
      {"signed part", Entry(R"("rx.pkg")", "16842753", R"("1.-5.0")"),
       "rx.pkg: the version \"1.-5.0\" is not three decimal numbers"},
      {"size 0", Entry(R"("rx.pkg")", "16842753", R"("1.4.0")", "0"),
       "rx.pkg: the size is not a number of bytes from 1 to 134217728"},
      {"size past the reader's bound", Entry(R"("rx.pkg")", "16842753", R"("1.4.0")", "134217729"),
       "rx.pkg: the size is not a number of bytes from 1 to 134217728"},
      {"size text", Entry(R"("rx.pkg")", "16842753", R"("1.4.0")", R"("1000")"),
       "rx.pkg: the size is not a number of bytes from 1 to 134217728"},
      {"no digest", Entry(R"("rx.pkg")", "16842753", R"("1.4.0")", "1000", "null"),
       "rx.pkg: the SHA-256 is not 64 hexadecimal digits"},
      {"short digest", Entry(R"("rx.pkg")", "16842753", R"("1.4.0")", "1000", "\"" + std::string(63, 'a') + "\""),
       "rx.pkg: the SHA-256 is not 64 hexadecimal digits"},
      {"digest not hex", Entry(R"("rx.pkg")", "16842753", R"("1.4.0")", "1000", "\"" + std::string(64, 'g') + "\""),
       "rx.pkg: the SHA-256 is not 64 hexadecimal digits"},
      {"notes not text", R"({"file":"rx.pkg","product":{"id":16842753},"version":"1.4.0","size":1,"sha256":")" +
                             kDigest + R"(","notes":["a"]})",
       "rx.pkg: the notes are not text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid neighbour stays whatever its neighbour is.
    const Result<Catalogue> catalogue =
        ReadCatalogue(CatalogueOf({c.entry, Entry(R"("other.pkg")", "16842754", R"("2.0.0")")}));
    ASSERT_TRUE(catalogue);
    if (c.problem == nullptr) {
      ASSERT_EQ(catalogue->entries.size(), 2u);
      EXPECT_TRUE(catalogue->problems.empty());
      EXPECT_EQ(catalogue->entries[0].sha256, kDigest) << "digests are kept in lower case";
    } else {
      ASSERT_EQ(catalogue->entries.size(), 1u);
      EXPECT_EQ(catalogue->entries[0].file, "other.pkg");
      EXPECT_EQ(catalogue->problems, std::vector<std::string>{c.problem});
    }
  }
}

TEST(ReadCatalogue, ATextThatIsNoCatalogueFails) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case c : {Case{"<html><body>Not found</body></html>", "The firmware list is not JSON"},
                       Case{"", "The firmware list is not JSON"},
                       Case{R"({"packages":{}})", "The firmware list has no \"packages\" array"},
                       Case{R"([{"packages":[]}])", "The firmware list has no \"packages\" array"},
                       Case{R"({"package":[]})", "The firmware list has no \"packages\" array"}}) {
    SCOPED_TRACE(c.text);
    const Result<Catalogue> catalogue = ReadCatalogue(c.text);
    ASSERT_FALSE(catalogue);
    EXPECT_EQ(catalogue.error().message, c.error);
  }
  const Result<Catalogue> empty = ReadCatalogue(R"({"packages":[]})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
}

TEST(ReadCatalogue, EntriesThatClashAreAllLeftOut) {
  const Result<Catalogue> catalogue = ReadCatalogue(CatalogueOf({
      Entry(R"("a.pkg")", "16842753", R"("1.4.0")"),
      Entry(R"("b.pkg")", "16842753", R"("1.4.0")"),   // same product and version as a.pkg
      Entry(R"("c.pkg")", "16842754", R"("1.4.0")"),   // same version, other product: kept
      Entry(R"("d.pkg")", "16842753", R"("1.3.0")"),
      Entry(R"("d.pkg")", "16842755", R"("1.0.0")"),   // the same file named twice
  }));
  ASSERT_TRUE(catalogue);
  ASSERT_EQ(catalogue->entries.size(), 1u);
  EXPECT_EQ(catalogue->entries[0].file, "c.pkg");
  EXPECT_EQ(catalogue->problems, (std::vector<std::string>{
                                     "a.pkg: the same product and version (Norvik_RX200 1.4.0) as b.pkg",
                                     "b.pkg: the same product and version (Norvik_RX200 1.4.0) as a.pkg",
                                     "d.pkg: the file is listed twice",
                                     "d.pkg: the file is listed twice",
                                 }));
}

TEST(GroupByProduct, NewestFirstByNumbersTheAmplifiersProductLeading) {
  const Result<Catalogue> catalogue = ReadCatalogue(CatalogueOf({
      Entry(R"("qa-1.0.0.pkg")", "33619969", R"("1.0.0")"),
      Entry(R"("rx-1.9.0.pkg")", "16842753", R"("1.9.0")"),
      Entry(R"("rx-1.10.0.pkg")", "16842753", R"("1.10.0")"),
      Entry(R"("rx400-2.0.0.pkg")", "16842754", R"("2.0.0")"),
      Entry(R"("rx-1.2.0.pkg")", "16842753", R"("1.2.0")"),
  }));
  ASSERT_TRUE(catalogue);
  struct Expected {
    ProductId first;
    std::vector<ProductId> order;
  };
  for (const Expected& e : {Expected{ProductId::UndefinedProductId,
                                    {ProductId::Norvik_RX200, ProductId::Norvik_RX400, ProductId::Tessaro_QA602}},
                           Expected{ProductId::Tessaro_QA602,
                                    {ProductId::Tessaro_QA602, ProductId::Norvik_RX200, ProductId::Norvik_RX400}},
                           Expected{ProductId::Norvik_RX800,  // no entries: no group of its own
                                    {ProductId::Norvik_RX200, ProductId::Norvik_RX400, ProductId::Tessaro_QA602}}}) {
    SCOPED_TRACE(String(e.first));
    const std::vector<CatalogueGroup> groups = GroupByProduct(*catalogue, e.first);
    std::vector<ProductId> order;
    for (const CatalogueGroup& group : groups) order.push_back(group.product);
    EXPECT_EQ(order, e.order);
  }
  const std::vector<CatalogueGroup> groups = GroupByProduct(*catalogue, ProductId::UndefinedProductId);
  std::vector<std::string> rx200;
  std::vector<bool> newest;
  for (const CatalogueEntry& entry : groups[0].entries) {
    rx200.push_back(entry.version);
    newest.push_back(entry.newest);
  }
  EXPECT_EQ(rx200, (std::vector<std::string>{"1.10.0", "1.9.0", "1.2.0"})) << "1.10.0 comes after 1.9.0";
  EXPECT_EQ(newest, (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(groups[1].entries[0].newest) << "each product has its own newest";
}

}  // namespace
}  // namespace programmer
