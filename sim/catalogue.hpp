#pragma once
// The firmware catalogue of the update page: FOLDER/catalogue.json lists the
// package files beside it, each with its product, version, size and SHA-256
// (and release notes where the maker gives them), so that the page can offer
// the newest package for an amplifier and check the file it downloads.
//
// Unlike the rest of the simulator, this reads packages with the tool's own
// reader and image check (src/package, src/programmer), hashes with the
// tool's SHA-256 (src/platform) and judges the list it writes by the page's
// own catalogue rules (package/package_catalogue): a catalogue must list
// exactly what the tool will accept, so an independent reader, which is what
// the simulator's checks want, is the wrong one here.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/expected.hpp"

namespace sim {

inline constexpr const char* kCatalogueFileName = "catalogue.json";
// "<package>.notes.txt" beside a package holds its release notes.
inline constexpr const char* kNotesSuffix = ".notes.txt";
// Release notes are a few lines for people, not a document.
inline constexpr std::uintmax_t kMaxNotesBytes = 16 * 1024;

struct CatalogueEntry {
  std::string file;          // the name inside the folder, as its bytes are
  std::uint32_t productId = 0;
  std::string productName;   // the tool's display name of the product
  std::string version;
  std::uintmax_t size = 0;   // bytes
  std::string sha256;        // 64 lower-case hexadecimal digits
  std::optional<std::string> notes;
};

// Release notes given on the command line: the package's file name (the
// notes file's name without ".notes.txt") and the notes file's path.
using NotesFiles = std::map<std::string, std::filesystem::path>;

// The folder's packages, sorted by file name in byte order. Every regular
// file in the folder (a symbolic link to one too) is taken for a package,
// except catalogue.json itself, names that begin with a dot and notes files
// ("<package>.notes.txt"); folders are passed over. The first file that is
// not a valid package for the tool (its reader's error, or an image larger
// than the tool writes) fails the whole listing with "<name> is not a valid
// package: <the error>"; so do notes that belong to no package or are not
// UTF-8 text of at most kMaxNotesBytes.
expected<std::vector<CatalogueEntry>, std::string> ReadCatalogueEntries(const std::filesystem::path& folder,
                                                                        const NotesFiles& notes = {});

// {"packages":[...]}, indented by two spaces, with a final newline. Fails on
// a file name that is not UTF-8, which JSON cannot carry, and on a list that
// the page's catalogue rules would not take whole (product 0 or another
// unknown product, a version that is not three decimal numbers, two packages
// of one product and version), naming the package.
expected<std::string, std::string> CatalogueJson(const std::vector<CatalogueEntry>& entries);

// Writes FOLDER/catalogue.json for the folder's packages: into a temporary
// file in the folder first, with the earlier catalogue's permissions or else
// 0644 whatever the umask (the web server must read it), flushed to the disk,
// renamed over catalogue.json only when all went well, and the folder flushed
// too; a failure leaves the folder as it was. Returns the entries written.
expected<std::vector<CatalogueEntry>, std::string> WriteCatalogue(const std::filesystem::path& folder,
                                                                  const NotesFiles& notes = {});

// `programmer-sim catalogue [--notes FILE]... FOLDER`: 0 written, 1 a package
// refused or a file not written, 2 a usage error.
int CatalogueMain(const std::vector<std::string>& args);

}  // namespace sim
