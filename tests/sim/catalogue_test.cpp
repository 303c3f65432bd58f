// `programmer-sim catalogue FOLDER` run as a process: the listing of a folder
// of packages (which files, their order, the fields, the digest that
// sha256sum gives), a refused package or list leaving the folder as it was,
// the catalogue's permissions under any umask, release notes, an empty
// folder, and file names that JSON must escape.

#if SIM_HAS_PTY

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "package/package_files.hpp"
#include "sim/make_package.hpp"
#include "support/child_process.hpp"

namespace {

namespace fs = std::filesystem;
using programmer::testing::Bytes;
using programmer::testing::PatternImage;
using programmer::testing::ReadFileBytes;
using programmer::testing::RunChild;
using programmer::testing::TempDir;

// The tool runs as a process of its own, so these tests judge it by its exit status, its two
// output streams and what it leaves in the folder.
const std::string kTool = std::string(PG_BIN_DIR) + "/programmer-sim";

// The bytes are taken over unchanged, so comparing two results compares the files byte for byte,
// including line ends and the final newline.
std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The image is a pattern of the given size in bytes. Product, version and size go in as given,
// which lets callers write packages the tool has to refuse, such as an empty version or 300 bytes.
void WritePackage(const std::string& path, std::uint32_t product, const std::string& version, std::size_t size,
                  const sim::WriteOptions& options = {}) {
  programmer::testing::WriteFile(path, sim::WritePackage(sim::ValidPackageFields(PatternImage(size), product, version),
                                                         options));
}

// The digest that sha256sum, a tool of its own, gives for the file.
std::string Sha256Sum(const std::string& path) {
  // sha256sum prints the digest, then blanks and the file name, so the text up to the first blank
  // is the digest. A failed run is recorded here, but the function still returns whatever was
  // printed.
  const auto run = RunChild("sha256sum", {path});
  EXPECT_TRUE(run.started && !run.timedOut && run.exitCode == 0) << run.err;
  return run.out.substr(0, run.out.find(' '));
}

// Hidden files count too, and subfolders appear by name without their contents. The set makes the
// unspecified order of directory iteration irrelevant, so one comparison shows both a missing file
// and a leftover one.
std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Only what the test chose itself is kept here. The size and the digest are taken from the file on
// disk when the entry is compared.
struct Expected {
  std::string file;
  std::uint32_t id;
  std::string name;
  std::string version;
};

// The packages are written in an order that differs from the expected listing, so the tool has to
// sort them. The folder ends up with seven entries, of which the subfolder, the hidden file and
// the old catalogue do not count, which leaves four packages.
TEST(CatalogueCommand, ListsEveryPackageByFileNameWithProductVersionSizeAndDigest) {
  TempDir dir;
  WritePackage(dir.File("rx400-2.0.0.pkg"), 0x01010002, "2.0.0", 512);
  WritePackage(dir.File("Rx200-1.4.0.pkg"), 0x01010001, "1.4.0", 256);
  WritePackage(dir.File("qa60.2-1.0.1.pkg"), 0x02010001, "1.0.1", 1024, {.members = 2});
  // Any name is a package, not only *.pkg.
  WritePackage(dir.File("a.bin"), 0x02020003, "0.1.0", 256);
  // Passed over: a folder, a hidden file, and the catalogue of an earlier run.
  fs::create_directory(dir.File("old"));
  // This one is a valid package, so a listing that went into subfolders would succeed and show
  // five packages instead of four.
  WritePackage(dir.File("old/rx800.pkg"), 0x01010003, "9.0.0", 256);
  programmer::testing::WriteFile(dir.File(".notes"), std::string("not a package"));
  programmer::testing::WriteFile(dir.File("catalogue.json"), std::string("{\"packages\":[]}\n"));

  const auto run = RunChild(kTool, {"catalogue", dir.File("")});
  ASSERT_TRUE(run.started && !run.timedOut) << run.err;
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_NE(run.out.find("catalogue.json: 4 packages"), std::string::npos) << run.out;

  const std::string text = ReadText(dir.File("catalogue.json"));
  // The ordered variant keeps keys as they stand in the text, while plain nlohmann::json would
  // sort them and hide a wrong order from the key check below.
  const auto catalogue = nlohmann::ordered_json::parse(text);
  ASSERT_EQ(catalogue.size(), 1u) << text;
  const auto& packages = catalogue.at("packages");
  // Byte order: upper case before lower case.
  const std::vector<Expected> expected = {
      {"Rx200-1.4.0.pkg", 0x01010001, "Norvik_RX200", "1.4.0"},
      {"a.bin", 0x02020003, "Tessaro_QA120.4_TI", "0.1.0"},
      {"qa60.2-1.0.1.pkg", 0x02010001, "Tessaro_QA60.2", "1.0.1"},
      {"rx400-2.0.0.pkg", 0x01010002, "Norvik_RX400", "2.0.0"},
  };
  // This has to stop the test on a mismatch, because the loop indexes packages by the positions of
  // the expected list.
  ASSERT_EQ(packages.size(), expected.size()) << text;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& entry = packages[i];
    const std::string path = dir.File(expected[i].file);
    SCOPED_TRACE(expected[i].file);
    std::vector<std::string> keys;
    for (const auto& item : entry.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"file", "product", "version", "size", "sha256"}));
    EXPECT_EQ(entry.at("file"), expected[i].file);
    // The id is written as a JSON number, so 0x01010001 appears as 16842753. Ordered objects
    // compare their keys in sequence, so id must also come before name.
    EXPECT_EQ(entry.at("product"), (nlohmann::ordered_json{{"id", expected[i].id}, {"name", expected[i].name}}));
    EXPECT_EQ(entry.at("version"), expected[i].version);
    // The size is that of the package file as downloaded, not of the firmware image inside it.
    EXPECT_EQ(entry.at("size"), fs::file_size(path));
    EXPECT_EQ(entry.at("sha256"), Sha256Sum(path));
  }

  // Nothing of the moment or the files' times: the same folder, the same bytes.
  fs::last_write_time(dir.File("a.bin"), fs::last_write_time(dir.File("a.bin")) - std::chrono::hours(50));
  // The second run also finds the catalogue of the first one in the folder. Equal bytes show that
  // neither this file, the changed time of a.bin nor the time of the run enters the result.
  const auto again = RunChild(kTool, {"catalogue", dir.File("")});
  ASSERT_EQ(again.exitCode, 0u) << again.err;
  EXPECT_EQ(ReadText(dir.File("catalogue.json")), text);
  EXPECT_EQ(FolderNames(dir.File("")), (std::set<std::string>{".notes", "Rx200-1.4.0.pkg", "a.bin", "catalogue.json",
                                                              "old", "qa60.2-1.0.1.pkg", "rx400-2.0.0.pkg"}));
}

// The refusal has to be complete: status 1, one error line, an empty standard output, the earlier
// catalogue unchanged and no additional file in the folder.
TEST(CatalogueCommand, RefusesAFolderWithAnInvalidPackageAndLeavesItAsItWas) {
  struct Case {
    std::string what;
    std::string file;
    std::function<void(const std::string&)> write;
    std::string readerError;
  };
  // Each writer spoils one thing, and readerError is the reason expected inside the tool's
  // message. The image of 300 bytes is one page of 256 and 44 bytes over, so it breaks the page
  // rule.
  const std::vector<Case> cases = {
      {"no gzip file", "notes.txt", [](const std::string& p) { programmer::testing::WriteFile(p, std::string("release notes, not a package")); },
       "gzip: invalid header"},
      {"another kind of package", "other.pkg",
       [](const std::string& p) {
         // The fields start out valid and only the magic is changed, so no other check can be the
         // cause of the refusal.
         auto fields = sim::ValidPackageFields(PatternImage(256), 0x01010001, "1.0.0");
         fields.magic = "ZDSP";
         programmer::testing::WriteFile(p, sim::WritePackage(fields));
       },
       "Invalid Magic"},
      {"an image that is no whole number of pages", "short.pkg",
       [](const std::string& p) { WritePackage(p, 0x01010001, "1.0.0", 300); },
       "FirmwareBinary must have a page size of 256, size=300"},
      {"no version", "nameless.pkg", [](const std::string& p) { WritePackage(p, 0x01010001, "", 256); },
       "Version is Empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // With a valid package beside the bad one, the test shows that the tool refuses the whole
    // folder instead of listing the part that is good.
    WritePackage(dir.File("good.pkg"), 0x01010001, "1.0.0", 256);
    // The entry is a bare string, which the tool does not write for a package, so even a rewritten
    // catalogue of the same folder would be noticed.
    const std::string earlier = "{\"packages\":[\"the earlier catalogue\"]}\n";
    programmer::testing::WriteFile(dir.File("catalogue.json"), earlier);
    c.write(dir.File(c.file));

    const auto run = RunChild(kTool, {"catalogue", dir.File("")});
    ASSERT_TRUE(run.started && !run.timedOut) << run.err;
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.err, "programmer-sim catalogue: " + c.file + " is not a valid package: " + c.readerError +
                           "; nothing written\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadText(dir.File("catalogue.json")), earlier);
    EXPECT_EQ(FolderNames(dir.File("")), (std::set<std::string>{"catalogue.json", "good.pkg", c.file}));
  }
}

// What the tool would refuse, or the page could not tell apart, refuses the
// whole folder by the package's name.
TEST(CatalogueCommand, RefusesAListThatThePageWouldNotTakeWhole) {
  // This is 352 pages of 256 bytes. The case over the limit adds a whole page, giving 90368, so it
  // fails for its size and not for a broken page.
  constexpr std::size_t kLargestImage = 90112;  // the application area
  // The writer gets the folder instead of one path because the duplicate case needs two files.
  // Each expected error begins with the name of the package at fault.
  struct Case {
    std::string what;
    std::function<void(const TempDir&)> write;
    std::string error;
  };
  // These packages can be read, but their values are not acceptable in a list. The tool prints ids
  // in decimal, so 0x12345678 is expected as 305419896.
  const std::vector<Case> cases = {
      {"product 0", [](const TempDir& d) { WritePackage(d.File("any.pkg"), 0, "1.0.0", 256); },
       "any.pkg: the product id 0 is not one of the known products"},
      {"a product outside the catalogue", [](const TempDir& d) { WritePackage(d.File("a.bin"), 0x12345678, "0.1.0", 256); },
       "a.bin: the product id 305419896 is not one of the known products"},
      {"an image over the largest size",
       [&](const TempDir& d) { WritePackage(d.File("big.pkg"), 0x01010001, "2.0.0", kLargestImage + 256); },
       "big.pkg is not a valid package: Programming file exceeds maximum size of 90112."},
      {"version v1.5", [](const TempDir& d) { WritePackage(d.File("v.pkg"), 0x01010001, "v1.5", 256); },
       "v.pkg: the version \"v1.5\" is not three decimal numbers"},
      {"version of two numbers", [](const TempDir& d) { WritePackage(d.File("v.pkg"), 0x01010001, "1.5", 256); },
       "v.pkg: the version \"1.5\" is not three decimal numbers"},
      {"two packages of one product and version",
       [](const TempDir& d) {
         // The two files differ in name and image size, so only product and version make them
         // duplicates. The message names the first in byte order and then the other.
         WritePackage(d.File("rx-a.pkg"), 0x01010002, "1.4.0", 256);
         WritePackage(d.File("rx-b.pkg"), 0x01010002, "1.4.0", 512);
       },
       "rx-a.pkg: the same product and version (Norvik_RX400 1.4.0) as rx-b.pkg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WritePackage(dir.File("good.pkg"), 0x01010001, "1.0.0", 256);
    // Its version has to differ from that of good.pkg, since both carry the same product and would
    // otherwise be refused as duplicates in every case.
    WritePackage(dir.File("largest.pkg"), 0x01010001, "1.1.0", kLargestImage);  // just fits
    const std::string earlier = "{\"packages\":[\"the earlier catalogue\"]}\n";
    programmer::testing::WriteFile(dir.File("catalogue.json"), earlier);
    c.write(dir);
    // The names are taken after the case has written its files and before the tool runs, so any
    // difference later comes from the tool.
    const std::set<std::string> before = FolderNames(dir.File(""));

    const auto run = RunChild(kTool, {"catalogue", dir.File("")});
    ASSERT_TRUE(run.started && !run.timedOut) << run.err;
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.err, "programmer-sim catalogue: " + c.error + "; nothing written\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadText(dir.File("catalogue.json")), earlier);
    EXPECT_EQ(FolderNames(dir.File("")), before) << "no temporary file is left";
  }
}

// The web server reads the catalogue as another user: a strict umask must
// not leave it unreadable, and a maker's own permissions stay.
TEST(CatalogueCommand, TheCatalogueIsReadableByEveryoneWhateverTheUmask) {
  // An empty earlier value means that the folder has no catalogue before the run.
  struct Case {
    const char* what;
    std::optional<fs::perms> earlier;
    fs::perms written;
  };
  using fs::perms;
  const perms rw_r__r__ = perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
  const perms rw_rw_r__ = rw_r__r__ | perms::group_write;
  // The expected mode is the earlier one with 0644 added: 0600 becomes 0644, while 0664 keeps its
  // group write bit.
  const std::vector<Case> cases = {
      {"a first catalogue", std::nullopt, rw_r__r__},
      {"an earlier one of 0600", perms::owner_read | perms::owner_write, rw_r__r__},
      {"an earlier one of 0664", rw_rw_r__, rw_rw_r__},
  };
  // A child process inherits the umask. Under 077 a file created the ordinary way would end up as
  // 0600, so the tool has to set the mode explicitly to pass.
  const mode_t umaskBefore = ::umask(077);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WritePackage(dir.File("rx.pkg"), 0x01010001, "1.0.0", 256);
    if (c.earlier) {
      programmer::testing::WriteFile(dir.File("catalogue.json"), std::string("{\"packages\":[]}\n"));
      // Setting permissions directly is not subject to the umask, so the earlier file really has
      // 0664 in the last case.
      fs::permissions(dir.File("catalogue.json"), *c.earlier);
    }
    const auto run = RunChild(kTool, {"catalogue", dir.File("")});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(fs::status(dir.File("catalogue.json")).permissions(), c.written);
    // The earlier catalogue listed nothing, so finding the package proves that the file was
    // written anew and did not merely have its mode changed.
    EXPECT_NE(ReadText(dir.File("catalogue.json")).find("rx.pkg"), std::string::npos);
  }
  ::umask(umaskBefore);
}

TEST(CatalogueCommand, ReleaseNotesBesideAPackageOrGivenWithNotes) {
  TempDir dir;
  // Notes given with --notes must lie outside the package folder, because inside it they would
  // already count as notes beside the package.
  TempDir elsewhere;
  WritePackage(dir.File("rx-1.4.0.pkg"), 0x01010001, "1.4.0", 256);
  WritePackage(dir.File("rx-1.3.0.pkg"), 0x01010001, "1.3.0", 256);
  WritePackage(dir.File("qa-1.0.0.pkg"), 0x02010001, "1.0.0", 256);
  // Only the line ends at the very end are expected to go. The inner line break and the markup
  // must arrive in the catalogue as plain text.
  programmer::testing::WriteFile(dir.File("rx-1.4.0.pkg.notes.txt"), std::string("Quieter start.\n<b>as text</b>\n\n"));
  // The literal is split before the e because a hex escape takes in every hex digit that follows,
  // and e is one.
  programmer::testing::WriteFile(elsewhere.File("qa-1.0.0.pkg.notes.txt"), std::string("Gr\xc3\xbc\xc3\x9f" "e"));

  const auto run = RunChild(kTool, {"catalogue", "--notes", elsewhere.File("qa-1.0.0.pkg.notes.txt"), dir.File("")});
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_NE(run.out.find("catalogue.json: 3 packages"), std::string::npos) << "the notes file is no package";
  const auto catalogue = nlohmann::ordered_json::parse(ReadText(dir.File("catalogue.json")));
  const auto& packages = catalogue.at("packages");
  ASSERT_EQ(packages.size(), 3u);
  // Byte order puts qa-1.0.0 first, then rx-1.3.0, then rx-1.4.0, which is what the indexes below
  // rely on.
  EXPECT_EQ(packages[0].at("file"), "qa-1.0.0.pkg");
  EXPECT_EQ(packages[0].at("notes"), "Gr\xc3\xbc\xc3\x9f" "e");
  // A package without notes has no such key at all, rather than an empty or null value.
  EXPECT_FALSE(packages[1].contains("notes")) << packages[1];
  EXPECT_EQ(packages[2].at("notes"), "Quieter start.\n<b>as text</b>");
  std::vector<std::string> keys;
  for (const auto& item : packages[2].items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "product", "version", "size", "sha256", "notes"}));

  // The error is only the beginning of the message, since the text after it can hold the temporary
  // folder's path.
  struct Refusal {
    std::string what;
    std::function<void(const TempDir&)> write;
    std::vector<std::string> extraArgs;
    std::string error;
  };
  // Every case adds one notes file to the folder that was just listed successfully. 16385 bytes is
  // one more than allowed, and a lone 0xE9 starts a UTF-8 sequence that never continues.
  const std::vector<Refusal> refusals = {
      {"notes for no package", [](const TempDir& d) { programmer::testing::WriteFile(d.File("rx-9.pkg.notes.txt"), std::string("x")); },
       {}, "rx-9.pkg.notes.txt: release notes for no package in "},
      {"notes both beside and given",
       [](const TempDir& d) { programmer::testing::WriteFile(d.File("qa-1.0.0.pkg.notes.txt"), std::string("x")); },
       {"--notes=" + elsewhere.File("qa-1.0.0.pkg.notes.txt")}, "qa-1.0.0.pkg: release notes both beside it and given with --notes"},
      {"notes that are not UTF-8",
       [](const TempDir& d) { programmer::testing::WriteFile(d.File("rx-1.3.0.pkg.notes.txt"), std::string("caf\xe9")); },
       {}, "rx-1.3.0.pkg.notes.txt: the release notes are not UTF-8 text"},
      {"notes too long",
       [](const TempDir& d) { programmer::testing::WriteFile(d.File("rx-1.3.0.pkg.notes.txt"), std::string(16385, 'n')); },
       {}, "rx-1.3.0.pkg.notes.txt: release notes of more than 16384 bytes"},
  };
  // The result of the successful run serves as the reference, and all refusals must leave it
  // untouched.
  const std::string written = ReadText(dir.File("catalogue.json"));
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    r.write(dir);
    std::vector<std::string> args{"catalogue"};
    args.insert(args.end(), r.extraArgs.begin(), r.extraArgs.end());
    args.push_back(dir.File(""));
    const auto refused = RunChild(kTool, args);
    EXPECT_EQ(refused.exitCode, 1u);
    EXPECT_TRUE(refused.err.starts_with("programmer-sim catalogue: " + r.error)) << refused.err;
    EXPECT_EQ(ReadText(dir.File("catalogue.json")), written);
    // All three files are removed whichever case ran, since removing a missing file is no error.
    // Without this, the notes of one case would cause the refusal of the next.
    fs::remove(dir.File("rx-9.pkg.notes.txt"));
    fs::remove(dir.File("qa-1.0.0.pkg.notes.txt"));
    fs::remove(dir.File("rx-1.3.0.pkg.notes.txt"));
  }

  // --notes names its package by its own name.
  const auto misnamed = RunChild(kTool, {"catalogue", "--notes", elsewhere.File("notes.txt"), dir.File("")});
  // Status 2 marks a wrong command line, in contrast to 1 for a refused folder. The file is never
  // created here, so the name alone decides.
  EXPECT_EQ(misnamed.exitCode, 2u);
  EXPECT_TRUE(misnamed.err.starts_with("programmer-sim: --notes takes one file named PACKAGE.notes.txt")) << misnamed.err;
}

TEST(CatalogueCommand, AnEmptyFolderGivesAnEmptyList) {
  TempDir dir;
  const auto run = RunChild(kTool, {"catalogue", dir.File("")});
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  // No packages is a success, and the list is still present as an empty array. The exact text also
  // fixes the two-space indent and the final newline.
  EXPECT_EQ(ReadText(dir.File("catalogue.json")), "{\n  \"packages\": []\n}\n");
}

TEST(CatalogueCommand, EscapesFileNamesAndRefusesOnesThatAreNotUtf8) {
  TempDir dir;
  // All five names are valid UTF-8 and legal on a POSIX file system, but four hold a character
  // that JSON only allows escaped: a quote, a backslash, a bell and a tab.
  const std::vector<std::string> names = {"say \"hi\".pkg", "back\\slash.pkg", "gr\xc3\xbc\xc3\x9f" "e.pkg",
                                          "bell\x07.pkg", "tab\there.pkg"};
  // One version each: two packages of one product and version are refused.
  for (std::size_t i = 0; i < names.size(); ++i) {
    WritePackage(dir.File(names[i]), 0x01010001, "1.0." + std::to_string(i), 256);
  }

  const auto run = RunChild(kTool, {"catalogue", dir.File("")});
  ASSERT_EQ(run.exitCode, 0u) << run.err;
  const std::string text = ReadText(dir.File("catalogue.json"));
  for (const std::string escaped : {"say \\\"hi\\\".pkg", "back\\\\slash.pkg", "bell\\u0007.pkg", "tab\\there.pkg",
                                    "gr\xc3\xbc\xc3\x9f" "e.pkg"}) {
    // The added quotes make the match cover the whole JSON string and not just a part of a longer
    // name.
    EXPECT_NE(text.find("\"" + escaped + "\""), std::string::npos) << escaped << " in\n" << text;
  }
  const auto catalogue = nlohmann::json::parse(text);
  std::set<std::string> listed;
  for (const auto& entry : catalogue.at("packages")) listed.insert(entry.at("file"));
  // Reading the catalogue back must give the exact file names again. Sets are compared because the
  // listing follows byte order and the vector does not.
  EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));

  // A name of bytes that are no UTF-8 cannot be written in JSON.
  WritePackage(dir.File("latin1-\xfc.pkg"), 0x01010001, "2.0.0", 256);
  const auto refused = RunChild(kTool, {"catalogue", dir.File("")});
  EXPECT_EQ(refused.exitCode, 1u);
  // The message carries the name with its raw byte, although the catalogue cannot.
  EXPECT_EQ(refused.err, "programmer-sim catalogue: latin1-\xfc.pkg: the file name is not UTF-8 text, which JSON "
                         "cannot carry; nothing written\n");
  EXPECT_EQ(ReadText(dir.File("catalogue.json")), text);
}

TEST(CatalogueCommand, UsageErrorsAndAFolderThatCannotBeListed) {
  struct Case {
    std::vector<std::string> args;
    unsigned long status;
    std::string errStart;
  };
  // No folder, two folders and an unknown option get the same message, with status 2. A folder
  // that cannot be listed gives 1, and its text is compared only up to the system's own reason.
  const std::vector<Case> cases = {
      {{"catalogue"}, 2, "programmer-sim: catalogue takes one folder\nUsage: programmer-sim catalogue [--notes FILE]... FOLDER\n"},
      {{"catalogue", "a", "b"}, 2, "programmer-sim: catalogue takes one folder\n"},
      {{"catalogue", "--out", "x"}, 2, "programmer-sim: catalogue takes one folder\n"},
      {{"catalogue", "/nonexistent/firmware"}, 1, "programmer-sim catalogue: cannot list /nonexistent/firmware: "},
  };
  for (const Case& c : cases) {
    const auto run = RunChild(kTool, c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(run.exitCode, c.status);
    EXPECT_TRUE(run.err.starts_with(c.errStart)) << run.err;
  }
  // Help that was asked for goes to standard output with status 0, whereas the usage text after a
  // mistake goes to standard error.
  const auto help = RunChild(kTool, {"catalogue", "--help"});
  EXPECT_EQ(help.exitCode, 0u);
  EXPECT_TRUE(help.out.starts_with("Usage: programmer-sim catalogue [--notes FILE]... FOLDER\n")) << help.out;
}

}  // namespace

#endif  // SIM_HAS_PTY
