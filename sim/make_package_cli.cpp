// `programmer-sim make-package`: the package writer's command line. Options are
// spelt with one or two hyphens; a value follows as the next word or, with two
// hyphens, after '='.

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/binary_stdout.hpp"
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

int UsageError(const std::string& message) {
  std::cerr << "make-package: " << message << "\n" << kUsage;
  return 2;
}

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

std::optional<Bytes> ParseHexBytes(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out.push_back(value);
  }
  return out;
}

std::optional<std::size_t> ParseCount(std::string_view text) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<JsonEntry> ParseEntry(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return JsonEntry{text.substr(0, eq), text.substr(eq + 1)};
}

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
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// What the options ask for; the files are read once all options are taken.
struct Request {
  PackageFields fields;
  WriteOptions options;
  std::string outPath;
  std::optional<std::string> imagePath;
  std::optional<std::string> validationPath;
  std::vector<std::string> omitted;
};

// An option's effect: nothing to say, or the exit status to end with.
using Outcome = std::optional<int>;
constexpr Outcome kGoOn = std::nullopt;

struct Option {
  std::string_view name;  // as spelt after its first hyphen
  bool takesValue;
  std::function<Outcome(Request&, const std::string& value)> apply;
};

Option Flag(std::string_view name, std::function<void(Request&)> set) {
  return {name, false, [set](Request& r, const std::string&) {
            set(r);
            return kGoOn;
          }};
}

Option Text(std::string_view name, std::function<void(Request&, const std::string&)> set) {
  return {name, true, [set](Request& r, const std::string& v) {
            set(r, v);
            return kGoOn;
          }};
}

// A count of at most 2^30; `set` may still refuse it with a usage error.
Option Count(std::string_view name, std::function<Outcome(Request&, std::size_t)> set) {
  return {name, true, [name, set](Request& r, const std::string& v) -> Outcome {
            const auto n = ParseCount(v);
            if (!n || *n > (1u << 30)) return UsageError("bad number for " + std::string(name) + ": " + v);
            return set(r, *n);
          }};
}

Option HexBytes(std::string_view name, std::function<void(Request&, const Bytes&)> set) {
  return {name, true, [set](Request& r, const std::string& v) -> Outcome {
            const auto bytes = ParseHexBytes(v);
            if (!bytes) return UsageError("bad hexadecimal bytes: " + v);
            set(r, *bytes);
            return kGoOn;
          }};
}

Option Entry(std::string_view name, std::vector<JsonEntry> WriteOptions::*list) {
  return {name, true, [list](Request& r, const std::string& v) -> Outcome {
            const auto entry = ParseEntry(v);
            if (!entry) return UsageError("expected KEY=JSON: " + v);
            (r.options.*list).push_back(*entry);
            return kGoOn;
          }};
}

const std::vector<Option>& Options() {
  static const std::vector<Option> options = {
      {"-h", false, [](Request&, const std::string&) -> Outcome {
         std::cout << kUsage;
         return 0;
       }},
      {"-help", false, [](Request&, const std::string&) -> Outcome {
         std::cout << kUsage;
         return 0;
       }},
      Flag("-arrays", [](Request& r) { r.options.bytesAsArrays = true; }),
      Flag("-no-compress", [](Request& r) { r.options.compress = false; }),
      Flag("-header-crc", [](Request& r) { r.options.header.headerCrc = true; }),
      Flag("-text", [](Request& r) { r.options.header.text = true; }),
      Flag("-bad-crc", [](Request& r) { r.options.badCrc = true; }),
      Flag("-bad-length", [](Request& r) { r.options.badLength = true; }),
      Text("-out", [](Request& r, const std::string& v) { r.outPath = v; }),
      Text("-o", [](Request& r, const std::string& v) { r.outPath = v; }),
      Text("-image", [](Request& r, const std::string& v) { r.imagePath = v; }),
      Text("-validation", [](Request& r, const std::string& v) { r.validationPath = v; }),
      {"-product", true, [](Request& r, const std::string& v) -> Outcome {
         const auto product = ParseProduct(v);
         if (!product) return UsageError("unknown product: " + v);
         r.fields.productId = *product;
         return kGoOn;
       }},
      Text("-version", [](Request& r, const std::string& v) { r.fields.version = v; }),
      Text("-vendor", [](Request& r, const std::string& v) { r.fields.vendor = v; }),
      Text("-date", [](Request& r, const std::string& v) { r.fields.date = v; }),
      Text("-magic", [](Request& r, const std::string& v) { r.fields.magic = v; }),
      {"-package-version", true, [](Request& r, const std::string& v) -> Outcome {
         const auto n = ParseCount(v);
         if (!n || *n > 0xFFFFFFFFu) return UsageError("bad package version: " + v);
         r.fields.packageVersion = static_cast<std::uint32_t>(*n);
         return kGoOn;
       }},
      Text("-omit", [](Request& r, const std::string& v) { r.omitted.push_back(v); }),
      Entry("-set", &WriteOptions::set),
      Entry("-append", &WriteOptions::append),
      {"-raw-json", true, [](Request& r, const std::string& v) -> Outcome {
         const auto raw = ReadInput(v);
         if (!raw) return 1;
         r.options.rawContent = std::string(raw->begin(), raw->end());
         return kGoOn;
       }},
      Count("-wrap", [](Request& r, std::size_t n) -> Outcome {
        r.options.base64LineLength = n;
        return kGoOn;
      }),
      Count("-members", [](Request& r, std::size_t n) -> Outcome {
        if (n < 1) return UsageError("--members must be at least 1");
        r.options.members = static_cast<int>(n);
        return kGoOn;
      }),
      Count("-trailing-zeros", [](Request& r, std::size_t n) -> Outcome {
        r.options.trailing.insert(r.options.trailing.end(), n, 0);
        return kGoOn;
      }),
      Count("-truncate", [](Request& r, std::size_t n) -> Outcome {
        r.options.truncate = n;
        return kGoOn;
      }),
      HexBytes("-trailing",
               [](Request& r, const Bytes& b) { r.options.trailing.insert(r.options.trailing.end(), b.begin(), b.end()); }),
      HexBytes("-extra", [](Request& r, const Bytes& b) { r.options.header.extra = b; }),
      Text("-name", [](Request& r, const std::string& v) { r.options.header.name = v; }),
      Text("-comment", [](Request& r, const std::string& v) { r.options.header.comment = v; }),
  };
  return options;
}

// Takes the options in order; an exit status if one ends the command.
Outcome ParseOptions(const std::vector<std::string>& args, std::size_t at, Request& request) {
  for (; at < args.size(); ++at) {
    const std::string& word = args[at];
    std::string name = word;
    std::optional<std::string> inlineValue;
    if (name.starts_with("--")) {
      if (const auto eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
      }
      name.erase(0, 1);
    }
    const auto option = std::find_if(Options().begin(), Options().end(),
                                     [&](const Option& o) { return o.name == name; });
    if (option == Options().end()) {
      return UsageError((name.starts_with("-") ? "unknown option: " : "unexpected argument: ") + word);
    }
    std::string value;
    if (option->takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (at + 1 < args.size()) {
        value = args[++at];
      } else {
        return UsageError("missing value for " + word);
      }
    }
    if (const Outcome outcome = option->apply(request, value)) return outcome;
  }
  return kGoOn;
}

}  // namespace

int MakePackageMain(const std::vector<std::string>& args) {
  Request r;
  const std::size_t first = !args.empty() && args[0] == "make-package" ? 1 : 0;
  if (const Outcome outcome = ParseOptions(args, first, r)) return *outcome;

  if (r.outPath.empty()) return UsageError("--out is required");
  if (r.imagePath) {
    const auto image = ReadInput(*r.imagePath);
    if (!image) return 1;
    r.fields.data = *image;
    r.fields.validationData = *image;
  }
  if (r.validationPath) {
    const auto validation = ReadInput(*r.validationPath);
    if (!validation) return 1;
    r.fields.validationData = *validation;
  }
  for (const auto& key : r.omitted) {
    if (!Omit(r.fields, key)) return UsageError("unknown key for --omit: " + key);
  }

  if (!WriteOutput(r.outPath, WritePackage(r.fields, r.options))) {
    std::cerr << "make-package: cannot write " << r.outPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace sim
