/*
 * Builds catalogue.json from a folder of firmware packages and puts it in place in one step.
 * WriteCatalogue leads: ReadCatalogueEntries reads and hashes the packages and joins release notes
 * to them by file name, CatalogueJson turns the entries into text and has it judged, and the file
 * work starts after both have succeeded. Errors travel as strings in expected, and the first one
 * met ends the run. The text goes to a temporary file beside the target, is flushed, and takes the
 * target's name by a rename.
 */
#include "sim/catalogue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "package/firmware_package.hpp"
#include "package/package_catalogue.hpp"
#include "platform/read_file.hpp"
#include "platform/sha256.hpp"
#include "product/product_id.hpp"
#include "programmer/mcu_programmer.hpp"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Strictly longer than the suffix, so that PackageOfNotes has at least one character left to
// return.
bool IsNotesName(const std::string& name) {
  return name.size() > std::strlen(kNotesSuffix) && name.ends_with(kNotesSuffix);
}

// Needs a name that IsNotesName accepted, since a shorter one would make the subtraction wrap:
// "a.bin.notes.txt" gives "a.bin".
std::string PackageOfNotes(const std::string& notesName) {
  return notesName.substr(0, notesName.size() - std::strlen(kNotesSuffix));
}

bool IsRegularFile(const fs::directory_entry& entry) {
  std::error_code ignored;
  return entry.is_regular_file(ignored);
}

// Whether the text can be written in JSON: UTF-8 only.
bool IsUtf8(const std::string& text) {
  // The library checks UTF-8 when it dumps, not when it takes the string, so the dump is run for
  // its exception alone.
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::type_error&) {
    return false;
  }
}

expected<CatalogueEntry, std::string> ReadEntry(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto package = programmer::ReadMcuFirmwarePackage(path.string());
  if (!package) return unexpected(name + " is not a valid package: " + package.error().message);
  // An image the tool would refuse to write is no package for the page either.
  if (const auto fits = programmer::CheckImageFits(*package); !fits) {
    return unexpected(name + " is not a valid package: " + fits.error().message);
  }
  // Size and digest are both taken from this one read, so they describe the same bytes. The notes
  // stay empty until ReadCatalogueEntries attaches them.
  const auto bytes = programmer::ReadWholeFile(path.string());
  if (!bytes) return unexpected(name + ": " + bytes.error().message);
  const auto product = static_cast<programmer::ProductId>(static_cast<std::int64_t>(package->ProductId));
  return CatalogueEntry{name,
                        package->ProductId,
                        programmer::String(product),
                        package->Version,
                        bytes->size(),
                        programmer::HexLower(programmer::Sha256(*bytes)),
                        std::nullopt};
}

// The notes file's text without its final line ends.
expected<std::string, std::string> ReadNotes(const fs::path& path) {
  const std::string name = path.filename().string();
  const auto bytes = programmer::ReadWholeFile(path.string());
  if (!bytes) return unexpected(name + ": " + bytes.error().message);
  // Measured on the raw bytes, before line ends are stripped: 16384 bytes pass, 16385 do not.
  if (bytes->size() > kMaxNotesBytes) {
    return unexpected(name + ": release notes of more than " + std::to_string(kMaxNotesBytes) + " bytes");
  }
  std::string text(bytes->begin(), bytes->end());
  if (!IsUtf8(text)) return unexpected(name + ": the release notes are not UTF-8 text");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A sibling of the catalogue that the listing passes over (its name begins
// with a dot), one per process.
fs::path TemporaryPath(const fs::path& folder) {
  // In the same folder because a rename cannot cross file systems. Process 4711 gets
  // ".catalogue.json.4711.tmp".
  return folder / ("." + std::string(kCatalogueFileName) + "." + std::to_string(::getpid()) + ".tmp");
}

// Reads errno, so call it straight after the failure, before another call can change it.
std::string SystemError(const std::string& what, const fs::path& path) {
  return "cannot " + what + " " + path.string() + ": " + std::strerror(errno);
}

// The earlier catalogue's permissions, readable by everyone; 0644 for a first one.
mode_t CatalogueMode(const fs::path& target) {
  struct stat earlier {};
  // An earlier mode of 0600 becomes 0644, and 0755 stays 0755. A target that is missing or not a
  // regular file takes the mode below.
  if (::stat(target.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode)) return (earlier.st_mode & 07777) | 0444;
  return 0644;
}

// Writes the text whole into a new file of the given mode (the umask does not
// apply) and flushes it to the disk.
expected<void, std::string> WriteDurably(const fs::path& path, const std::string& text, mode_t mode) {
  // O_EXCL refuses a name that already exists, which is why WriteCatalogue removes a leftover
  // first. The file is private to its owner until fchmod gives it its mode.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return unexpected(SystemError("write", path));
  auto fail = [&](const char* what) {
    // The message is built first because close may overwrite errno.
    const std::string message = SystemError(what, path);
    ::close(fd);
    return unexpected(message);
  };
  if (::fchmod(fd, mode) != 0) return fail("set the permissions of");
  // write may take fewer bytes than asked: if 60 of 100 go out, the next turn offers the 40 from
  // offset 60. An interrupted call is tried again.
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail("write");
    done += static_cast<std::size_t>(wrote);
  }
  // The content has to be on the disk before WriteCatalogue renames the file, or a power cut could
  // leave the new name on incomplete data.
  if (::fsync(fd) != 0) return fail("flush");
  // A late write error can surface here. It does not go through fail, which would close the
  // descriptor a second time.
  if (::close(fd) != 0) return unexpected(SystemError("write", path));
  return {};
}

// Flushes the folder's entries, so that the rename outlives a power cut.
expected<void, std::string> FlushFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unexpected(SystemError("open the folder", folder));
  const bool flushed = ::fsync(fd) == 0;
  const std::string message = flushed ? "" : SystemError("flush the folder", folder);
  ::close(fd);
  if (!flushed) return unexpected(message);
  return {};
}

}  // namespace

expected<std::vector<CatalogueEntry>, std::string> ReadCatalogueEntries(const fs::path& folder,
                                                                        const NotesFiles& notes) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return unexpected("cannot list " + folder.string() + ": " + error.message());
  std::vector<fs::path> paths;
  NotesFiles notesBeside;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (name == kCatalogueFileName || name.starts_with('.') || !IsRegularFile(entry)) continue;
    if (IsNotesName(name)) {
      notesBeside[PackageOfNotes(name)] = entry.path();
    } else {
      paths.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting makes both the list and the first package error
  // reported repeatable.
  std::sort(paths.begin(), paths.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });

  std::vector<CatalogueEntry> entries;
  std::set<std::string> names;
  for (const fs::path& path : paths) {
    auto entry = ReadEntry(path);
    if (!entry) return unexpected(entry.error());
    names.insert(entry->file);
    entries.push_back(std::move(*entry));
  }
  // Checked apart from the loop below, which goes by package and would pass over notes that match
  // none.
  for (const NotesFiles* given : {&std::as_const(notesBeside), &notes}) {
    for (const auto& [package, path] : *given) {
      if (!names.contains(package)) {
        return unexpected(path.filename().string() + ": release notes for no package in " + folder.string());
      }
    }
  }
  for (CatalogueEntry& entry : entries) {
    const auto beside = notesBeside.find(entry.file);
    const auto given = notes.find(entry.file);
    if (beside != notesBeside.end() && given != notes.end()) {
      return unexpected(entry.file + ": release notes both beside it and given with --notes");
    }
    if (beside == notesBeside.end() && given == notes.end()) continue;
    auto text = ReadNotes(beside != notesBeside.end() ? beside->second : given->second);
    if (!text) return unexpected(text.error());
    entry.notes = std::move(*text);
  }
  return entries;
}

expected<std::string, std::string> CatalogueJson(const std::vector<CatalogueEntry>& entries) {
  // The versions passed the package's JSON decoder and the product names are
  // ASCII: only a file name can be other than UTF-8.
  for (const CatalogueEntry& entry : entries) {
    if (!IsUtf8(entry.file)) {
      return unexpected(entry.file + ": the file name is not UTF-8 text, which JSON cannot carry");
    }
  }
  // Keys in the order written, as the page reads them.
  nlohmann::ordered_json packages = nlohmann::ordered_json::array();
  for (const CatalogueEntry& entry : entries) {
    nlohmann::ordered_json item = {{"file", entry.file},
                                   {"product", {{"id", entry.productId}, {"name", entry.productName}}},
                                   {"version", entry.version},
                                   {"size", entry.size},
                                   {"sha256", entry.sha256}};
    if (entry.notes) item["notes"] = *entry.notes;
    packages.push_back(std::move(item));
  }
  const nlohmann::ordered_json catalogue = {{"packages", std::move(packages)}};
  std::string text = catalogue.dump(2) + "\n";

  // The page leaves out what its rules refuse; the maker hears of it here instead.
  const auto judged = programmer::ReadCatalogue(text);
  // There are two kinds of refusal: ReadCatalogue may reject the text as a whole, or accept it and
  // list problems, of which the first is returned.
  if (!judged) return unexpected(judged.error().message);
  if (!judged->problems.empty()) return unexpected(judged->problems.front());
  return text;
}

expected<std::vector<CatalogueEntry>, std::string> WriteCatalogue(const fs::path& folder, const NotesFiles& notes) {
  auto entries = ReadCatalogueEntries(folder, notes);
  if (!entries) return unexpected(entries.error());
  const auto text = CatalogueJson(*entries);
  if (!text) return unexpected(text.error());

  const fs::path temporary = TemporaryPath(folder);
  const fs::path target = folder / kCatalogueFileName;
  std::error_code ignored;
  fs::remove(temporary, ignored);  // left by an earlier process of the same number
  // CatalogueMode looks at the target before the rename replaces it, so the old permissions carry
  // over.
  if (const auto written = WriteDurably(temporary, *text, CatalogueMode(target)); !written) {
    fs::remove(temporary, ignored);
    return unexpected(written.error());
  }
  // rename swaps the name in one step, so a reader opening catalogue.json gets the old file or the
  // new one, not a part.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const std::string message = SystemError("write", target);
    fs::remove(temporary, ignored);
    return unexpected(message);
  }
  if (const auto flushed = FlushFolder(folder); !flushed) return unexpected(flushed.error());
  return entries;
}

}  // namespace sim
