// `programmer-sim make-package`: the package writer's command line, in the
// form of every simulator command (sim/command_options.hpp).

#include <charconv>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/binary_stdout.hpp"
#include "sim/command_options.hpp"
#include "sim/make_package.hpp"

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kUsage =
    "usage: programmer-sim make-package --out FILE [options]\n"
    "  --out FILE            where to write the package (\"-\": standard output)\n"
    "  --image FILE          the application image (\"Data\")\n"
    "  --validation FILE     the read-back image (\"ValidationData\"); default: the image\n"
    "  --product NAME|N      product name (Norvik_RX200, Tessaro_QA60.2, ...) or number\n"
    "  --version TEXT        firmware version text\n"
    "  --vendor TEXT         vendor text (default \"Simulated Amplifiers\")\n"
    "  --date TEXT           date text\n"
    "  --magic TEXT          kind tag (default ZMCU)\n"
    "  --package-version N   package format version (default 1)\n"
    "  --omit KEY            leave the key out (#Magic, PackageVersion, Date, Version,\n"
    "                        Vendor, ProductId, Data, ValidationData); repeatable\n"
    "  --set KEY=JSON        give the key this JSON value text; repeatable\n"
    "  --append KEY=JSON     add this key after all others, duplicates too; repeatable\n"
    "  --raw-json FILE       the content is this file's text, written as is\n"
    "  --arrays              byte fields as arrays of numbers instead of base64\n"
    "  --wrap N              base64 broken into lines of N characters (CR LF)\n"
    "  --members N           split the content over N gzip members\n"
    "  --no-compress         write the JSON text without gzip\n"
    "  --name TEXT --comment TEXT --extra HEX --header-crc --text\n"
    "                        optional gzip header fields\n"
    "  --bad-crc             damage the last member's CRC-32\n"
    "  --bad-length          damage the last member's length\n"
    "  --trailing HEX        bytes after the last member\n"
    "  --trailing-zeros N    N zero bytes after the last member\n"
    "  --truncate N          cut N bytes from the end\n";

// Returns the usage status itself, so a caller can report and leave in one statement.
int UsageError(const std::string& message) {
  std::cerr << "make-package: " << message << "\n" << kUsage;
  return 2;
}

// An empty file gives an empty list, which is a success; nothing is returned just for a failed
// open or a read error.
std::optional<Bytes> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The file's bytes, or nothing after saying on standard error that it cannot be read.
std::optional<Bytes> ReadInput(const std::string& path) {
  auto bytes = ReadFile(path);
  if (!bytes) std::cerr << "make-package: cannot read " << path << "\n";
  return bytes;
}

// Takes two digits per byte without separators or prefix: "1f8b" gives 1F and 8B. Empty text gives
// an empty list, and an odd number of digits is refused.
std::optional<Bytes> ParseHexBytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    // The end test catches a pair such as "1g", where the conversion succeeds but stops after one
    // digit.
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out.push_back(value);
  }
  return out;
}

// Decimal digits alone are accepted; a sign, a space, trailing text or a value too large for
// size_t gives nothing.
std::optional<std::size_t> ParseCount(std::string_view text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<JsonEntry> ParseEntry(const std::string& text) {
  // Splits at the first equals sign, so the JSON part may contain more of them: Vendor="a=b" gives
  // the key Vendor and the value "a=b". The value is not checked as JSON.
  const auto eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return JsonEntry{text.substr(0, eq), text.substr(eq + 1)};
}

// False means that the key is unknown. Leaving out a field that is already empty still succeeds.
// The names must match the keys that FieldEntries writes.
bool Omit(PackageFields& fields, const std::string& key) {
  if (key == "#Magic") fields.magic.reset();
  else if (key == "PackageVersion") fields.packageVersion.reset();
  else if (key == "Date") fields.date.reset();
  else if (key == "Version") fields.version.reset();
  else if (key == "Vendor") fields.vendor.reset();
  else if (key == "ProductId") fields.productId.reset();
  else if (key == "Data") fields.data.reset();
  else if (key == "ValidationData") fields.validationData.reset();
  else return false;
  return true;
}

bool WriteOutput(const std::string& path, const Bytes& bytes) {
  if (path == "-") {
    SetStdoutBinary();
    std::cout.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushed before the state is tested, so that an error held back by buffering is still
    // reported.
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is buffered and records a failure in the stream. A failed open shows
  // in the same test, since its fail state persists through the write.
  out.close();
  return static_cast<bool>(out);
}

// What the options ask for; the files are read once all options are taken.
struct Request {
  // Starts with the defaults of PackageFields, so what no option touches keeps them, and version,
  // product and images stay absent.
  PackageFields fields;
  WriteOptions options;
  std::string outPath;
  // Empty means the option was not given, which differs from a path that is an empty text.
  std::optional<std::string> imagePath;
  std::optional<std::string> validationPath;
  std::optional<std::string> rawJsonPath;
  // Held back until the files are loaded, because loading the image would fill a field that had
  // been cleared earlier.
  std::vector<std::string> omitted;
  bool help = false;
};

// Builds an option that takes a value and accepts any text. The setter is moved into the handler,
// which runs after this function has returned.
CommandOption Text(std::string name, std::function<void(const std::string&)> set) {
  return {std::move(name), true, [set = std::move(set)](const std::string& v) -> OptionError {
            set(v);
            return std::nullopt;
          }};
}

// A count of at most 2^30; `set` may still refuse it.
CommandOption Count(std::string name, std::function<OptionError(std::size_t)> set) {
  // The name is copied, not moved, because the option and the error message in its handler both
  // need it.
  return {name, true, [name, set = std::move(set)](const std::string& v) -> OptionError {
            const auto n = ParseCount(v);
            // The limit also keeps the value within int, which the --members handler relies on
            // when it converts.
            if (!n || *n > (1u << 30)) return "bad number for " + name + ": " + v;
            return set(*n);
          }};
}

// Like Text, but the setter receives decoded bytes and is not called when the text is not valid
// hexadecimal.
CommandOption HexBytes(std::string name, std::function<void(const Bytes&)> set) {
  return {std::move(name), true, [set = std::move(set)](const std::string& v) -> OptionError {
            const auto bytes = ParseHexBytes(v);
            if (!bytes) return "bad hexadecimal bytes: " + v;
            set(*bytes);
            return std::nullopt;
          }};
}

CommandOption Entry(std::string name, std::vector<JsonEntry>& list) {
  // Keeps a reference to the list, which must therefore outlive the option. Entries are added in
  // the order the handler is called, so repeats accumulate.
  return {std::move(name), true, [&list](const std::string& v) -> OptionError {
            const auto entry = ParseEntry(v);
            if (!entry) return "expected KEY=JSON: " + v;
            list.push_back(*entry);
            return std::nullopt;
          }};
}

// The handlers write straight into r through references, so r has to stay alive and in place while
// the options are in use.
std::vector<CommandOption> OptionsFor(Request& r) {
  return {
      Flag("--help", [&r] { r.help = true; }),
      Flag("-h", [&r] { r.help = true; }),
      Flag("--arrays", [&r] { r.options.bytesAsArrays = true; }),
      Flag("--no-compress", [&r] { r.options.compress = false; }),
      Flag("--header-crc", [&r] { r.options.header.headerCrc = true; }),
      Flag("--text", [&r] { r.options.header.text = true; }),
      Flag("--bad-crc", [&r] { r.options.badCrc = true; }),
      Flag("--bad-length", [&r] { r.options.badLength = true; }),
      Text("--out", [&r](const std::string& v) { r.outPath = v; }),
      Text("-o", [&r](const std::string& v) { r.outPath = v; }),
      Text("--image", [&r](const std::string& v) { r.imagePath = v; }),
      Text("--validation", [&r](const std::string& v) { r.validationPath = v; }),
      {"--product", true, [&r](const std::string& v) -> OptionError {
         // The name or number is resolved at once, so an unknown product is a usage error before
         // any file is read.
         const auto product = ParseProduct(v);
         if (!product) return "unknown product: " + v;
         r.fields.productId = *product;
         return std::nullopt;
       }},
      Text("--version", [&r](const std::string& v) { r.fields.version = v; }),
      Text("--vendor", [&r](const std::string& v) { r.fields.vendor = v; }),
      Text("--date", [&r](const std::string& v) { r.fields.date = v; }),
      Text("--magic", [&r](const std::string& v) { r.fields.magic = v; }),
      {"--package-version", true, [&r](const std::string& v) -> OptionError {
         const auto n = ParseCount(v);
         // Has its own limit instead of using Count, so the full 32-bit range can be written:
         // 4294967295 passes and 4294967296 is refused.
         if (!n || *n > 0xFFFFFFFFu) return "bad package version: " + v;
         r.fields.packageVersion = static_cast<std::uint32_t>(*n);
         return std::nullopt;
       }},
      Text("--omit", [&r](const std::string& v) { r.omitted.push_back(v); }),
      Entry("--set", r.options.set),
      Entry("--append", r.options.append),
      Text("--raw-json", [&r](const std::string& v) { r.rawJsonPath = v; }),
      Count("--wrap", [&r](std::size_t n) -> OptionError {
        // Zero is accepted and keeps the base64 text on one line.
        r.options.base64LineLength = n;
        return std::nullopt;
      }),
      Count("--members", [&r](std::size_t n) -> OptionError {
        // Refused here with a message, although WritePackage would raise a zero to one by itself.
        if (n < 1) return "--members must be at least 1";
        r.options.members = static_cast<int>(n);
        return std::nullopt;
      }),
      Count("--trailing-zeros", [&r](std::size_t n) -> OptionError {
        // Adds to the list instead of replacing it, so zeros and --trailing bytes can be combined
        // in one file.
        r.options.trailing.insert(r.options.trailing.end(), n, 0);
        return std::nullopt;
      }),
      Count("--truncate", [&r](std::size_t n) -> OptionError {
        r.options.truncate = n;
        return std::nullopt;
      }),
      HexBytes("--trailing", [&r](const Bytes& b) { r.options.trailing.insert(r.options.trailing.end(), b.begin(), b.end()); }),
      HexBytes("--extra", [&r](const Bytes& b) { r.options.header.extra = b; }),
      Text("--name", [&r](const std::string& v) { r.options.header.name = v; }),
      Text("--comment", [&r](const std::string& v) { r.options.header.comment = v; }),
  };
}

}  // namespace

// Works in fixed stages: take the options, load the files, drop omitted keys, then build and
// write. The result therefore does not depend on whether, say, --validation stands before or after
// --image.
int MakePackageMain(const std::vector<std::string>& args) {
  Request r;
  const std::size_t first = !args.empty() && args[0] == "make-package" ? 1 : 0;
  const std::vector<std::string> words(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
  // The options are a temporary that ends with this statement; what they gathered stays in r.
  if (const auto applied = ApplyCommandOptions(words, OptionsFor(r)); !applied) return UsageError(applied.error());
  // Tested before --out is required, so help works alone. A bad option on the same command line is
  // still reported first.
  if (r.help) {
    std::cout << kUsage;
    return 0;
  }

  if (r.outPath.empty()) return UsageError("--out is required");
  if (r.rawJsonPath) {
    const auto raw = ReadInput(*r.rawJsonPath);
    if (!raw) return 1;
    // WritePackage now ignores the fields and the set and append entries, but the image files
    // below must still be readable if they were named.
    r.options.rawContent = std::string(raw->begin(), raw->end());
  }
  if (r.imagePath) {
    const auto image = ReadInput(*r.imagePath);
    if (!image) return 1;
    r.fields.data = *image;
    // The image serves as its own read-back image until --validation, handled next, replaces it;
    // the two blocks must keep this order.
    r.fields.validationData = *image;
  }
  if (r.validationPath) {
    const auto validation = ReadInput(*r.validationPath);
    if (!validation) return 1;
    r.fields.validationData = *validation;
  }
  // Comes after the loading so that --omit Data works together with --image. A key given with
  // --set can still bring an omitted one back, since PackageJson applies those later.
  for (const auto& key : r.omitted) {
    if (!Omit(r.fields, key)) return UsageError("unknown key for --omit: " + key);
  }

  // The package is complete in memory before the output is opened, so an exception while building
  // it leaves an existing file untouched.
  if (!WriteOutput(r.outPath, WritePackage(r.fields, r.options))) {
    std::cerr << "make-package: cannot write " << r.outPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace sim
