// `programmer-sim catalogue FOLDER`: the catalogue writer's command line.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/catalogue.hpp"

namespace sim {
namespace {

constexpr const char* kUsage =
    "Usage: programmer-sim catalogue FOLDER\n"
    "\n"
    "Writes FOLDER/catalogue.json, the update page's list of the firmware packages\n"
    "in FOLDER: each file's name, product (number and name), version, size in bytes\n"
    "and SHA-256, sorted by file name. Every regular file in FOLDER is taken for a\n"
    "package, except catalogue.json and names that begin with a dot. A file that is\n"
    "not a valid package is refused with the reader's error, and nothing is written.\n";

}  // namespace

int CatalogueMain(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.size() != 1 || args[0].starts_with('-')) {
    std::fprintf(stderr, "programmer-sim: catalogue takes one folder\n%s", kUsage);
    return 2;
  }
  const auto written = WriteCatalogue(args[0]);
  if (!written) {
    std::fprintf(stderr, "programmer-sim catalogue: %s; nothing written\n", written.error().c_str());
    return 1;
  }
  const std::string target = (std::filesystem::path(args[0]) / kCatalogueFileName).string();
  std::printf("%s: %zu packages\n", target.c_str(), written->size());
  return 0;
}

}  // namespace sim
