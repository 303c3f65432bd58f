// `programmer-sim catalogue [--notes FILE]... FOLDER`: the catalogue writer's command line.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/catalogue.hpp"

namespace sim {
namespace {

// The 16384 is typed out here, so a change of kMaxNotesBytes (16 * 1024) needs one here too. The
// text goes to stdout when asked for and to stderr after a usage error.
constexpr const char* kUsage =
    "Usage: programmer-sim catalogue [--notes FILE]... FOLDER\n"
    "\n"
    "Writes FOLDER/catalogue.json, the update page's list of the firmware packages\n"
    "in FOLDER: each file's name, product (number and name), version, size in bytes\n"
    "and SHA-256, sorted by file name, and release notes where there are some.\n"
    "Every regular file in FOLDER is taken for a package, except catalogue.json,\n"
    "names that begin with a dot, and release notes: PACKAGE.notes.txt beside a\n"
    "package holds its notes, plain UTF-8 text of at most 16384 bytes; --notes\n"
    "FILE gives them from elsewhere, for the package that FILE's name\n"
    "(PACKAGE.notes.txt) names. The folder is refused, and nothing is written, for\n"
    "a file that is not a valid package (the reader's error, or an image larger\n"
    "than the tool writes), a product that is not one of the known products, a\n"
    "version that is not three decimal numbers, two packages of the same product\n"
    "and version, and notes for no package. catalogue.json keeps the permissions\n"
    "of the one it replaces, readable by everyone, or is written 0644.\n";

// notes is keyed by package name, so it can go straight to WriteCatalogue.
struct CatalogueArgs {
  std::string folder;
  NotesFiles notes;
};

// The words after "catalogue"; nullopt after a usage error, which is told.
std::optional<CatalogueArgs> ParseArgs(const std::vector<std::string>& args) {
  CatalogueArgs parsed;
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string notesFile;
    // The next word is taken as the file whatever it looks like. With no word left, "--notes"
    // falls to the '-' branch below and is a usage error.
    if (args[i] == "--notes" && i + 1 < args.size()) {
      notesFile = args[++i];
    } else if (args[i].starts_with("--notes=")) {
      notesFile = args[i].substr(std::strlen("--notes="));
    } else if (args[i].starts_with('-')) {
      std::fprintf(stderr, "programmer-sim: catalogue takes one folder\n%s", kUsage);
      return std::nullopt;
    } else {
      folders.push_back(args[i]);
      continue;
    }
    // The last part of the path alone names the package: "out/a.bin.notes.txt" gives "a.bin". A
    // name without the suffix, or the bare suffix, gives an empty string.
    const std::string name = std::filesystem::path(notesFile).filename().string();
    const std::string package = name.size() > std::strlen(kNotesSuffix) && name.ends_with(kNotesSuffix)
                                    ? name.substr(0, name.size() - std::strlen(kNotesSuffix))
                                    : std::string();
    // emplace reports false for a package already in the map, so a second notes file for it is
    // refused rather than dropped silently. The empty test comes first and keeps such a name out
    // of the map.
    if (package.empty() || !parsed.notes.emplace(package, notesFile).second) {
      std::fprintf(stderr, "programmer-sim: --notes takes one file named PACKAGE%s for each package\n%s",
                   kNotesSuffix, kUsage);
      return std::nullopt;
    }
  }
  // Counted after the loop, so the folder may stand before, between or after the options.
  if (folders.size() != 1) {
    std::fprintf(stderr, "programmer-sim: catalogue takes one folder\n%s", kUsage);
    return std::nullopt;
  }
  parsed.folder = folders.front();
  return parsed;
}

}  // namespace

int CatalogueMain(const std::vector<std::string>& args) {
  // Help is given when it is the sole word; beside others, ParseArgs turns it down as a usage
  // error.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const std::optional<CatalogueArgs> parsed = ParseArgs(args);
  // ParseArgs has already printed the error.
  if (!parsed) return 2;
  const auto written = WriteCatalogue(parsed->folder, parsed->notes);
  if (!written) {
    std::fprintf(stderr, "programmer-sim catalogue: %s; nothing written\n", written.error().c_str());
    return 1;
  }
  const std::string target = (std::filesystem::path(parsed->folder) / kCatalogueFileName).string();
  std::printf("%s: %zu packages\n", target.c_str(), written->size());
  return 0;
}

}  // namespace sim
