// Every way a package file is read: accepted records, returned errors and the
// fatal exit of an unreadable first header, on real gzip bytes made by the
// project's writer, by hand, by the gzip command and by python3.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "package/firmware_package.hpp"
#include "package_files.hpp"
#include "sim/make_package.hpp"
#include "support/log_capture.hpp"

namespace programmer {
namespace {

using testing::Bytes;
using testing::PatternImage;
using testing::TempDir;

constexpr std::uint32_t kRx200 = 0x01010001;
constexpr std::size_t k64MiB = 64 * 1024 * 1024;

enum class Writer { Project, Handmade, GzipCommand, Python };

struct Outcome {
  enum Kind { Accepted, Refused, Fatal } kind;
  // The error or the fatal line's message; "{path}" stands for the file's path.
  std::string message;
  bool prefixOnly = false;
};

Outcome Accepted() { return {Outcome::Accepted, "", false}; }
Outcome Refused(std::string message) { return {Outcome::Refused, std::move(message), false}; }
Outcome RefusedStartingWith(std::string prefix) { return {Outcome::Refused, std::move(prefix), true}; }
Outcome Fatal(std::string message) { return {Outcome::Fatal, std::move(message), false}; }

using Check = std::function<void(const McuFirmwarePackage&)>;

struct ReadCase {
  std::string name;
  Writer writer;
  // Writes the file into the folder and returns the path to read.
  std::function<std::string(const TempDir&)> make;
  Outcome outcome;
  Check check = {};
};

// --- the expected records --------------------------------------------------

void ExpectStandard(const McuFirmwarePackage& p, const std::string& vendor) {
  EXPECT_EQ(p.Magic, "ZMCU");
  EXPECT_EQ(p.PackageVersion, 1u);
  EXPECT_EQ(p.Date, "2024-03-01");
  EXPECT_EQ(p.Version, "1.2.3");
  EXPECT_EQ(p.Vendor, vendor);
  EXPECT_EQ(p.ProductId, kRx200);
  EXPECT_EQ(p.Data, PatternImage(512));
  EXPECT_EQ(p.ValidationData, PatternImage(512));
}

Check Standard(std::string vendor = "Simulated Amplifiers") {
  return [vendor](const McuFirmwarePackage& p) { ExpectStandard(p, vendor); };
}

// --- the project's writer --------------------------------------------------

sim::PackageFields ValidFields() { return sim::ValidPackageFields(PatternImage(512), kRx200, "1.2.3"); }

std::function<std::string(const TempDir&)> FileOf(Bytes bytes) {
  return [bytes](const TempDir& dir) {
    const auto path = dir.File("package.gz");
    testing::WriteFile(path, bytes);
    return path;
  };
}

// Written when the test runs, not when the table is built.
std::function<std::string(const TempDir&)> Written(sim::PackageFields fields, sim::WriteOptions options = {}) {
  return [fields, options](const TempDir& dir) { return FileOf(sim::WritePackage(fields, options))(dir); };
}

std::function<std::string(const TempDir&)> WrittenWith(sim::WriteOptions options) {
  return Written(ValidFields(), std::move(options));
}

// The valid package's JSON with one key's value replaced (or added).
std::function<std::string(const TempDir&)> WithValue(std::string key, std::string json) {
  sim::WriteOptions options;
  options.set.push_back({std::move(key), std::move(json)});
  return WrittenWith(options);
}

// The valid package's JSON with one key left out.
sim::PackageFields Without(std::optional<std::string> sim::PackageFields::*text) {
  auto fields = ValidFields();
  (fields.*text).reset();
  return fields;
}

std::function<std::string(const TempDir&)> Content(std::string content, int members = 1) {
  sim::WriteOptions options;
  options.rawContent = std::move(content);
  options.members = members;
  return WrittenWith(options);
}

std::string ValidJson() { return sim::PackageJson(ValidFields()); }

// --- hand-made gzip pieces -------------------------------------------------

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A member header without optional fields.
const Bytes kPlainHeader = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 0xff};

Bytes Header(std::uint8_t flags, Bytes rest = {}) {
  Bytes header = kPlainHeader;
  header[3] = flags;
  return Join({header, rest});
}

Bytes ValidMember() { return sim::GzipMember(ValidJson()); }

// A stored deflate block holding "hello", not the final block.
const Bytes kStoredHello = {0x00, 0x05, 0x00, 0xfa, 0xff, 'h', 'e', 'l', 'l', 'o'};
// A final block of the reserved type 3: damage found in its first byte.
const Bytes kBadBlockType = {0x07, 0x00, 0x00, 0x00};
// A final stored block whose length and its complement disagree.
const Bytes kBadStoredLength = {0x01, 0x05, 0x00, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'};

// --- independent writers ---------------------------------------------------

// The valid package's JSON compressed by the gzip command with these options;
// several texts give several members, one gzip run each.
std::function<std::string(const TempDir&)> GzipCommand(std::vector<std::string> texts, std::string flags) {
  return [texts, flags](const TempDir& dir) {
    const auto out = dir.File("package.gz");
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto in = dir.File("part" + std::to_string(i) + ".json");
      testing::WriteFile(in, texts[i]);
      const auto redirect = i == 0 ? " > " : " >> ";
      EXPECT_TRUE(testing::RunShell("gzip -c " + flags + " '" + in + "'" + redirect + "'" + out + "'"));
    }
    return out;
  };
}

// Packages written by python3 with its own gzip, json and base64 modules.
// Starting python3 is slow, so one run writes every one of them, the first
// time that a test asks for one.
class PythonFixtures {
 public:
  static PythonFixtures& Instance() {
    static PythonFixtures fixtures;
    return fixtures;
  }

  // body writes the package to the open file `out`; `record(...)` gives the
  // standard record with changes, `img` the image and `b64` its base64.
  void Add(const std::string& name, const std::string& body) {
    for (const auto& known : bodies_) {
      if (known.first == name) return;
    }
    bodies_.emplace_back(name, body);
  }

  std::string PathOf(const std::string& name) {
    if (!written_) {
      written_ = true;
      std::string script =
          "import base64, gzip, json, sys\n"
          "img = bytes((i * 7 + 3) & 255 for i in range(512))\n"
          "b64 = base64.b64encode(img).decode()\n"
          "def record(**changes):\n"
          "    rec = {'#Magic': 'ZMCU', 'PackageVersion': 1, 'Date': '2024-03-01', 'Version': '1.2.3',\n"
          "           'Vendor': 'Independent', 'ProductId': 16842753, 'Data': b64, 'ValidationData': b64}\n"
          "    rec.update(changes)\n"
          "    return rec\n";
      for (const auto& [fixture, body] : bodies_) {
        script += "with open(sys.argv[1] + '/" + fixture + ".gz', 'wb') as out:\n";
        std::size_t at = 0;
        while (at < body.size()) {
          const auto end = body.find('\n', at);
          script += "    " + body.substr(at, end - at) + "\n";
          at = end == std::string::npos ? body.size() : end + 1;
        }
      }
      dir_.emplace();
      const auto scriptPath = dir_->File("make.py");
      testing::WriteFile(scriptPath, script);
      ok_ = testing::RunShell("python3 '" + scriptPath + "' '" + dir_->File("") + "'");
    }
    EXPECT_TRUE(ok_) << "the python3 fixtures could not be written";
    return dir_->File(name + ".gz");
  }

 private:
  // Made only when a test needs the fixtures: a static's destructor does not
  // run where the process ends without them (the WebAssembly build under
  // node), and the folder would stay behind.
  std::optional<TempDir> dir_;
  std::vector<std::pair<std::string, std::string>> bodies_;
  bool written_ = false;
  bool ok_ = false;
};

std::function<std::string(const TempDir&)> Python(const std::string& name, const std::string& body) {
  PythonFixtures::Instance().Add(name, body);
  return [name](const TempDir&) { return PythonFixtures::Instance().PathOf(name); };
}

// A content of `size` bytes: `start`, then blanks; written when the test runs.
std::function<std::string(const TempDir&)> Padded(std::string start, std::size_t size, int members) {
  return [start, size, members](const TempDir& dir) {
    std::string content = start;
    content.resize(size, ' ');
    return Content(std::move(content), members)(dir);
  };
}

std::vector<ReadCase> Cases() {
  std::vector<ReadCase> cases;
  const auto add = [&](ReadCase c) { cases.push_back(std::move(c)); };
  const auto P = Writer::Project;
  const auto H = Writer::Handmade;

  // --- accepted packages ---------------------------------------------------
  add({"valid_package", P, WrittenWith({}), Accepted(), Standard()});
  {
    sim::WriteOptions o;
    o.header = {.text = true, .extra = Bytes{1, 2, 3}, .name = "fw.json", .comment = "release", .headerCrc = true};
    add({"every_optional_header_field", P, WrittenWith(o), Accepted(), Standard()});
  }
  {
    sim::WriteOptions o;
    o.header.extra = Bytes{};
    add({"empty_extra_field", P, WrittenWith(o), Accepted(), Standard()});
  }
  {
    sim::WriteOptions o;
    o.members = 2;
    add({"two_members_join_into_one_text", P, WrittenWith(o), Accepted(), Standard()});
    o.members = 7;
    o.header.headerCrc = true;
    o.header.name = "part";
    add({"seven_members_with_headers", P, WrittenWith(o), Accepted(), Standard()});
  }
  add({"empty_member_before_the_content", H,
       FileOf(Join({sim::GzipMember(""), ValidMember()})), Accepted(), Standard()});
  {
    sim::WriteOptions o;
    o.compressionLevel = 0;
    add({"stored_blocks", P, WrittenWith(o), Accepted(), Standard()});
  }
  {
    sim::WriteOptions o;
    o.base64LineLength = 76;
    add({"base64_broken_into_crlf_lines", P, WrittenWith(o), Accepted(), Standard()});
    o.base64LineLength = 1;
    add({"base64_one_character_a_line", P, WrittenWith(o), Accepted(), Standard()});
  }
  {
    std::string base64 = sim::Base64Encode(PatternImage(512));
    base64.insert(8, "\\n\\r");
    add({"base64_with_line_breaks_anywhere", P, WithValue("Data", "\"\\n" + base64 + "\\r\\n\""), Accepted(),
         Standard()});
  }
  {
    sim::WriteOptions o;
    o.bytesAsArrays = true;
    add({"byte_fields_as_arrays", P, WrittenWith(o), Accepted(), Standard()});
  }
  add({"keys_in_other_letter_case", H,
       Content("{\"#MAGIC\":\"ZMCU\",\"packageversion\":1,\"VERSION\":\"1.2.3\",\"vEnDoR\":\"v\","
               "\"data\":\"" + sim::Base64Encode(PatternImage(256)) + "\",\"VALIDATIONDATA\":\"" +
               sim::Base64Encode(PatternImage(256)) + "\",\"productid\":7}"),
       Accepted(), [](const McuFirmwarePackage& p) {
         EXPECT_EQ(p.Magic, "ZMCU");
         EXPECT_EQ(p.Version, "1.2.3");
         EXPECT_EQ(p.Vendor, "v");
         EXPECT_EQ(p.ProductId, 7u);
         EXPECT_EQ(p.Data.size(), 256u);
         EXPECT_EQ(p.ValidationData.size(), 256u);
       }});
  add({"kelvin_sign_and_long_s_fold_to_k_and_s", P,
       Written(ValidFields(), {.append = {{"Pac\xE2\x84\xAA" "ageVer\xC5\xBF" "ion", "9"}}}),
       Refused("Unsupported Package Version")});
  add({"last_duplicate_key_wins", P,
       Written(ValidFields(), {.append = {{"Version", "\"2.0.0\""}, {"version", "\"3.0.0\""}}}), Accepted(),
       [](const McuFirmwarePackage& p) { EXPECT_EQ(p.Version, "3.0.0"); }});
  add({"exact_key_does_not_beat_a_later_folded_key", P,
       Written(ValidFields(), {.append = {{"VENDOR", "\"later\""}}}), Accepted(),
       [](const McuFirmwarePackage& p) { EXPECT_EQ(p.Vendor, "later"); }});
  add({"null_keeps_texts_and_integers", P,
       Written(ValidFields(), {.append = {{"Version", "null"}, {"#Magic", "null"}, {"ProductId", "null"},
                                          {"PackageVersion", "null"}, {"Date", "null"}}}),
       Accepted(), Standard()});
  add({"unknown_keys_are_ignored", P,
       Written(ValidFields(), {.append = {{"Magic", "{\"deep\":[1,[2,{}]]}"}, {"Extra", "[true,null,-1.5e3]"},
                                          {"Comment", "\"x\""}}}),
       Accepted(), Standard()});
  {
    auto fields = ValidFields();
    fields.date.reset();
    fields.productId = 0;
    add({"no_date_and_product_zero", P, Written(fields), Accepted(), [](const McuFirmwarePackage& p) {
           EXPECT_EQ(p.Date, "");
           EXPECT_EQ(p.ProductId, 0u);
         }});
  }
  add({"largest_integer", P, WithValue("ProductId", "4294967295"), Accepted(),
       [](const McuFirmwarePackage& p) { EXPECT_EQ(p.ProductId, 4294967295u); }});
  add({"insignificant_whitespace", H, Content(" \t\r\n" + ValidJson() + "\n\n"), Accepted(), Standard()});
  add({"unicode_escapes_in_texts", P, WithValue("Vendor", "\"Ampl\\u00ed \\ud83d\\ude00\""), Accepted(),
       [](const McuFirmwarePackage& p) { EXPECT_EQ(p.Vendor, "Ampl\xC3\xAD \xF0\x9F\x98\x80"); }});
  // Read whole and handed to the JSON decoder, which stops at the "x".
  add({"content_of_exactly_64_MiB_is_read", H, Padded("x", k64MiB, 1),
       RefusedStartingWith("json: parse error at line 1, column 1")});

  // --- the first header cannot be read: one fatal line, status 1 -----------
  add({"empty_file", H, FileOf({}), Fatal("EOF")});
  add({"plain_json_not_compressed", P, WrittenWith({.compress = false}), Fatal("gzip: invalid header")});
  add({"one_byte", H, FileOf({0x1f}), Fatal("unexpected EOF")});
  add({"nine_header_bytes", H, FileOf(Bytes(kPlainHeader.begin(), kPlainHeader.begin() + 9)),
       Fatal("unexpected EOF")});
  add({"short_file_not_gzip", H, FileOf({'{', '}'}), Fatal("unexpected EOF")});
  add({"wrong_second_magic_byte", H, FileOf(Join({{0x1f, 0x8c, 8, 0, 0, 0, 0, 0, 0, 0}, kBadBlockType})),
       Fatal("gzip: invalid header")});
  add({"method_not_deflate", H, FileOf(Join({{0x1f, 0x8b, 7, 0, 0, 0, 0, 0, 0, 0}, kBadBlockType})),
       Fatal("gzip: invalid header")});
  add({"extra_length_cut", H, FileOf(Header(0x04, {0x05})), Fatal("unexpected EOF")});
  add({"extra_field_cut", H, FileOf(Header(0x04, {0x05, 0x00, 1, 2, 3, 4})), Fatal("unexpected EOF")});
  add({"file_name_without_end", H, FileOf(Header(0x08, {'f', 'w'})), Fatal("unexpected EOF")});
  add({"comment_without_end", H, FileOf(Header(0x18, {'f', 0, 'c'})), Fatal("unexpected EOF")});
  add({"header_checksum_cut", H, FileOf(Header(0x02, {0x12})), Fatal("unexpected EOF")});
  {
    Bytes bytes = sim::WritePackage(ValidFields(), {.header = {.name = "fw", .headerCrc = true}});
    bytes[13] ^= 0x01;  // the header checksum's low byte, after 10 + "fw\0"
    add({"header_checksum_wrong", H, FileOf(bytes), Fatal("gzip: invalid header")});
    bytes = sim::WritePackage(ValidFields(), {.header = {.name = "fw", .headerCrc = true}});
    bytes[11] = 'W';  // the name changes; the stored checksum no longer fits
    add({"header_changed_under_its_checksum", H, FileOf(bytes), Fatal("gzip: invalid header")});
  }

  // --- decompression fails: the error is returned --------------------------
  add({"trailer_crc_wrong", P, WrittenWith({.badCrc = true}), Refused("gzip: invalid checksum")});
  add({"trailer_length_wrong", P, WrittenWith({.badLength = true}), Refused("gzip: invalid checksum")});
  add({"first_of_two_members_crc_wrong", H,
       FileOf(Join({sim::WritePackage({}, {.rawContent = "{", .badCrc = true}), sim::GzipMember("}")})),
       Refused("gzip: invalid checksum")});
  add({"header_only", H, FileOf(kPlainHeader), Refused("unexpected EOF")});
  add({"deflate_data_cut", P, WrittenWith({.truncate = 20}), Refused("unexpected EOF")});
  add({"trailer_cut", P, WrittenWith({.truncate = 3}), Refused("unexpected EOF")});
  add({"trailer_missing", P, WrittenWith({.truncate = 8}), Refused("unexpected EOF")});
  add({"bad_block_type", H, FileOf(Join({kPlainHeader, kBadBlockType})),
       Refused("flate: corrupt input before offset 1")});
  add({"stored_length_mismatch", H, FileOf(Join({kPlainHeader, kBadStoredLength})),
       Refused("flate: corrupt input before offset 5")});
  add({"damage_after_a_good_block", H, FileOf(Join({kPlainHeader, kStoredHello, kBadBlockType})),
       Refused("flate: corrupt input before offset 11")});
  add({"offset_counts_from_the_member_with_the_damage", H,
       FileOf(Join({ValidMember(), Header(0x08, {'n', 0}), kStoredHello, kBadBlockType})),
       Refused("flate: corrupt input before offset 11")});
  add({"one_byte_after_the_member", P, WrittenWith({.trailing = Bytes(1, 0)}), Refused("unexpected EOF")});
  add({"nine_bytes_after_the_member", P, WrittenWith({.trailing = Bytes(9, 0)}), Refused("unexpected EOF")});
  add({"ten_zero_bytes_after_the_member", P, WrittenWith({.trailing = Bytes(10, 0)}),
       Refused("gzip: invalid header")});
  add({"many_zero_bytes_after_the_member", P, WrittenWith({.trailing = Bytes(4096, 0)}),
       Refused("gzip: invalid header")});
  add({"second_header_checksum_wrong", H, FileOf(Join({ValidMember(), Header(0x02, {0x00, 0x00}), kStoredHello})),
       Refused("gzip: invalid header")});
  add({"second_header_cut", H, FileOf(Join({ValidMember(), Header(0x08, {'n'})})), Refused("unexpected EOF")});
  add({"second_member_without_data", H, FileOf(Join({ValidMember(), kPlainHeader})), Refused("unexpected EOF")});
  add({"content_over_64_MiB", H, Padded("{}", k64MiB + 1, 1),
       Refused("decompressed content exceeds 67108864 bytes")});

  // --- the content is not JSON for the record ------------------------------
  add({"content_not_json", H, Content("firmware"), RefusedStartingWith("json: parse error at line 1, column ")});
  add({"empty_content", H, Content(""), RefusedStartingWith("json: parse error at line 1, column 1")});
  add({"json_cut_short", H, Content(ValidJson().substr(0, 40)), RefusedStartingWith("json: parse error at line 1")});
  add({"text_after_the_object", H, Content(ValidJson() + " {}"), RefusedStartingWith("json: parse error at line 1")});
  add({"comment_in_json", H, Content("/* c */" + ValidJson()), RefusedStartingWith("json: parse error")});
  add({"error_names_its_line", H, Content("{\n\"Version\":\n\"1\",\n]"), RefusedStartingWith("json: parse error at line 4")});
  add({"syntax_error_beats_an_earlier_type_error", H, Content("{\"Version\":1,]"),
       RefusedStartingWith("json: parse error")});
  add({"top_level_array", H, Content("[]"), Refused("json: the package must be an object, not an array")});
  add({"top_level_string", H, Content("\"ZMCU\""), Refused("json: the package must be an object, not a string")});
  add({"top_level_number", H, Content("1"), Refused("json: the package must be an object, not a number")});
  add({"version_as_string", P, WithValue("PackageVersion", "\"1\""),
       Refused("json: \"PackageVersion\" must be a whole number from 0 to 4294967295, not a string")});
  for (const auto& [label, json] : std::vector<std::pair<std::string, std::string>>{
           {"negative", "-1"}, {"negative_zero", "-0"}, {"fraction", "1.0"}, {"exponent", "1e0"},
           {"capital_exponent", "1E2"}, {"too_large", "4294967296"}, {"beyond_64_bits", "18446744073709551616"}}) {
    add({"integer_" + label, P, WithValue("ProductId", json),
         Refused("json: \"ProductId\" must be a whole number from 0 to 4294967295, not " + json)});
  }
  add({"integer_as_boolean", P, WithValue("PackageVersion", "true"),
       Refused("json: \"PackageVersion\" must be a whole number from 0 to 4294967295, not a boolean")});
  add({"text_as_number", P, WithValue("Version", "123"), Refused("json: \"Version\" must be a string, not a number")});
  add({"text_as_array", P, WithValue("#Magic", "[\"ZMCU\"]"), Refused("json: \"#Magic\" must be a string, not an array")});
  add({"bytes_as_number", P, WithValue("Data", "5"),
       Refused("json: \"Data\" must be base64 text or an array of numbers from 0 to 255, not a number")});
  add({"bytes_as_object", P, WithValue("ValidationData", "{}"),
       Refused("json: \"ValidationData\" must be base64 text or an array of numbers from 0 to 255, not an object")});
  for (const auto& [label, element, shown] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"256", "256", "256"}, {"negative", "-1", "-1"}, {"fraction", "1.5", "1.5"}, {"exponent", "1e1", "1e1"},
           {"string", "\"1\"", "a string"}, {"null", "null", "null"}, {"array", "[1]", "an array"}}) {
    add({"byte_element_" + label, P, WithValue("Data", "[0,1," + element + ",3]"),
         Refused("json: \"Data\" element 2 must be a whole number from 0 to 255, not " + shown)});
  }
  add({"base64_length_not_a_multiple_of_four", P, WithValue("Data", "\"AAEC\\r\\nAw\""),
       Refused("json: \"Data\": illegal base64 data at input byte 8")});
  add({"base64_without_padding", P, WithValue("Data", "\"AAECAw\""),
       Refused("json: \"Data\": illegal base64 data at input byte 6")});
  add({"base64_url_alphabet", P, WithValue("Data", "\"AA-_\""),
       Refused("json: \"Data\": illegal base64 data at input byte 2")});
  add({"base64_padding_inside", P, WithValue("Data", "\"AA==AAAA\""),
       Refused("json: \"Data\": illegal base64 data at input byte 4")});
  add({"base64_nonzero_padding_bits", P, WithValue("ValidationData", "\"AB==\""),
       Refused("json: \"ValidationData\": illegal base64 data at input byte 1")});
  add({"base64_blank_inside", P, WithValue("Data", "\"AAEC AwQF\""),
       Refused("json: \"Data\": illegal base64 data at input byte 4")});

  // --- decoded, then Validate ----------------------------------------------
  add({"content_null", H, Content("null"), Refused("Invalid Magic")});
  add({"empty_object", H, Content("{}"), Refused("Invalid Magic")});
  {
    auto fields = Without(&sim::PackageFields::magic);
    add({"magic_key_without_hash", P, Written(fields, {.set = {{"Magic", "\"ZMCU\""}}}), Refused("Invalid Magic")});
  }
  add({"magic_in_lower_case", P, WithValue("#Magic", "\"zmcu\""), Refused("Invalid Magic")});
  add({"package_version_2", P, WithValue("PackageVersion", "2"), Refused("Unsupported Package Version")});
  {
    auto fields = ValidFields();
    fields.packageVersion.reset();
    add({"package_version_left_out", P, Written(fields), Refused("Unsupported Package Version")});
  }
  add({"version_missing", P, Written(Without(&sim::PackageFields::version)), Refused("Version is Empty")});
  add({"vendor_empty", P, WithValue("Vendor", "\"\""), Refused("Vendor is Empty")});
  {
    auto fields = ValidFields();
    fields.data.reset();
    add({"data_missing", P, Written(fields), Refused("Data is Empty")});
    add({"data_nulled_by_a_later_key", P, Written(ValidFields(), {.append = {{"data", "null"}}}), Refused("Data is Empty")});
  }
  {
    auto fields = ValidFields();
    fields.data = PatternImage(300);
    fields.validationData = PatternImage(300);
    add({"data_of_300_bytes", P, Written(fields), Refused("FirmwareBinary must have a page size of 256, size=300")});
    fields.validationData.reset();
    add({"data_of_300_bytes_without_validation", P, Written(fields), Refused("ValidationData is Empty")});
    fields.data = PatternImage(512);
    fields.validationData = PatternImage(256);
    add({"validation_shorter_than_data", P, Written(fields),
         Refused("FirmwareVerificationVector size is not equal to FirmwareBinary.Length")});
  }

  // --- the file cannot be read ---------------------------------------------
  add({"file_missing", H, [](const TempDir& dir) { return dir.File("no-such-package.gz"); },
       RefusedStartingWith("open {path}: ")});

  // --- the gzip command ----------------------------------------------------
  const auto json = ValidJson();
  add({"gzip_command_with_file_name", Writer::GzipCommand, GzipCommand({json}, "-9"), Accepted(), Standard()});
  add({"gzip_command_fast_no_name", Writer::GzipCommand, GzipCommand({json}, "-1 -n"), Accepted(), Standard()});
  add({"gzip_command_three_members", Writer::GzipCommand,
       GzipCommand({json.substr(0, 10), json.substr(10, 300), json.substr(310)}, ""), Accepted(), Standard()});
  add({"gzip_command_content_not_json", Writer::GzipCommand, GzipCommand({"not json\n"}, ""),
       RefusedStartingWith("json: parse error at line 1, column ")});
  add({"gzip_command_lower_case_magic", Writer::GzipCommand,
       GzipCommand({sim::PackageJson(ValidFields(), {.set = {{"#Magic", "\"zmcu\""}}})}, ""), Refused("Invalid Magic")});

  // --- python3's gzip, json and base64 -------------------------------------
  const auto Py = Writer::Python;
  add({"python_gzipfile_with_name_and_time", Py,
       Python("python_gzipfile_with_name_and_time", "with gzip.GzipFile(filename='package.json', mode='wb', fileobj=out, mtime=1700000000) as f:\n"
              "    f.write(json.dumps(record(), indent=2).encode())"),
       Accepted(), Standard("Independent")});
  add({"python_base64_with_line_breaks", Py,
       Python("python_base64_with_line_breaks", "lf = base64.encodebytes(img).decode()\n"
              "crlf = '\\r\\n'.join(b64[i:i + 64] for i in range(0, len(b64), 64)) + '\\r\\n'\n"
              "out.write(gzip.compress(json.dumps(record(Data=lf, ValidationData=crlf)).encode()))"),
       Accepted(), Standard("Independent")});
  add({"python_two_members", Py,
       Python("python_two_members", "text = json.dumps(record()).encode()\n"
              "out.write(gzip.compress(text[:123]) + gzip.compress(text[123:], compresslevel=1))"),
       Accepted(), Standard("Independent")});
  add({"python_stored_blocks", Py, Python("python_stored_blocks", "out.write(gzip.compress(json.dumps(record()).encode(), compresslevel=0))"),
       Accepted(), Standard("Independent")});
  add({"python_escaped_unicode_vendor", Py,
       Python("python_escaped_unicode_vendor", "out.write(gzip.compress(json.dumps(record(Vendor='Amplificaci\\u00f3n')).encode()))"), Accepted(),
       [](const McuFirmwarePackage& p) { EXPECT_EQ(p.Vendor, "Amplificaci\xC3\xB3n"); }});
  add({"python_arrays_of_numbers", Py,
       Python("python_arrays_of_numbers", "out.write(gzip.compress(json.dumps(record(Data=list(img), ValidationData=list(img))).encode()))"),
       Accepted(), Standard("Independent")});
  add({"python_package_version_as_string", Py,
       Python("python_package_version_as_string", "out.write(gzip.compress(json.dumps(record(PackageVersion='1')).encode()))"),
       Refused("json: \"PackageVersion\" must be a whole number from 0 to 4294967295, not a string")});
  add({"python_ten_bytes_after_the_member", Py,
       Python("python_ten_bytes_after_the_member", "out.write(gzip.compress(json.dumps(record()).encode()) + bytes(10))"), Refused("gzip: invalid header")});
  add({"python_crc_damaged", Py,
       Python("python_crc_damaged", "data = bytearray(gzip.compress(json.dumps(record()).encode()))\n"
              "data[-8] ^= 0x40\n"
              "out.write(bytes(data))"),
       Refused("gzip: invalid checksum")});
  add({"python_content_not_json", Py, Python("python_content_not_json", "out.write(gzip.compress(b'<xml/>'))"),
       RefusedStartingWith("json: parse error at line 1, column ")});
  return cases;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

void ExpectRead(const ReadCase& c) {
  TempDir dir;
  const std::string path = c.make(dir);
  ASSERT_FALSE(::testing::Test::HasFailure()) << "the fixture could not be made";

  testing::LogCapture log(LogLevel::Error);
  const Result<McuFirmwarePackage> result = ReadMcuFirmwarePackage(path);

  // The reader logs nothing of its own: the caller reports what it returns.
  EXPECT_TRUE(log.lines().empty()) << log.All();
  const std::string message = Replace(c.outcome.message, "{path}", path);
  switch (c.outcome.kind) {
    case Outcome::Fatal:
      ASSERT_FALSE(result.has_value()) << "expected a fatal error";
      EXPECT_EQ(result.error().kind, ErrorKind::Fatal);
      EXPECT_EQ(result.error().message, message);
      break;
    case Outcome::Refused:
      ASSERT_FALSE(result.has_value()) << "expected an error";
      EXPECT_NE(result.error().kind, ErrorKind::Fatal);
      if (c.outcome.prefixOnly) {
        EXPECT_TRUE(result.error().message.starts_with(message)) << result.error().message;
        EXPECT_GT(result.error().message.size(), message.size()) << "the message needs more than its prefix";
      } else {
        EXPECT_EQ(result.error().message, message);
      }
      break;
    case Outcome::Accepted:
      ASSERT_TRUE(result.has_value()) << result.error().message;
      if (c.check) c.check(*result);
      break;
  }
}

std::vector<ReadCase> CasesNotBy(Writer writer) {
  auto cases = Cases();
  std::erase_if(cases, [writer](const ReadCase& c) { return c.writer == writer; });
  return cases;
}

class ReadPackage : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPackage, GivesTheRecordOrTheError) {
  static const bool haveGzip = testing::HaveTool("gzip");
  if (GetParam().writer == Writer::GzipCommand && !haveGzip) GTEST_SKIP() << "the gzip command is missing";
  ExpectRead(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Files, ReadPackage, ::testing::ValuesIn(CasesNotBy(Writer::Python)),
                         [](const ::testing::TestParamInfo<ReadCase>& param) { return param.param.name; });

// python3 starts slowly: one run writes all of its packages, and one test
// reads them all.
TEST(ReadPackageWrittenByPython, GivesTheRecordOrTheError) {
  if (!testing::HaveTool("python3")) GTEST_SKIP() << "python3 is missing";
  int count = 0;
  for (const auto& c : Cases()) {
    if (c.writer != Writer::Python) continue;
    SCOPED_TRACE(c.name);
    ExpectRead(c);
    ++count;
  }
  EXPECT_GE(count, 10);
}

}  // namespace
}  // namespace programmer
