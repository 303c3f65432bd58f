#include "make_package.hpp"

#include <zlib.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kFlagText = 0x01;
constexpr std::uint8_t kFlagHeaderCrc = 0x02;
constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kFlagComment = 0x10;

void PutLe32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: feed large buffers in pieces.
  while (size > 0) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

Bytes RawDeflate(std::string_view content, int level) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  Bytes out(deflateBound(&stream, static_cast<uLong>(content.size())) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  const auto written = out.size() - stream.avail_out;
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(written), out.end());
  return out;
}

std::string JsonText(const std::string& text) { return nlohmann::json(text).dump(); }

std::string BytesJson(const Bytes& bytes, const WriteOptions& options) {
  if (options.bytesAsArrays) return nlohmann::json(bytes).dump();
  std::string base64 = Base64Encode(bytes);
  if (options.base64LineLength > 0) {
    std::string wrapped;
    for (std::size_t at = 0; at < base64.size(); at += options.base64LineLength) {
      if (at > 0) wrapped += "\r\n";
      wrapped += base64.substr(at, options.base64LineLength);
    }
    base64 = std::move(wrapped);
  }
  return JsonText(base64);
}

std::vector<JsonEntry> FieldEntries(const PackageFields& fields, const WriteOptions& options) {
  std::vector<JsonEntry> entries;
  if (fields.magic) entries.push_back({"#Magic", JsonText(*fields.magic)});
  if (fields.packageVersion) entries.push_back({"PackageVersion", std::to_string(*fields.packageVersion)});
  if (fields.date) entries.push_back({"Date", JsonText(*fields.date)});
  if (fields.version) entries.push_back({"Version", JsonText(*fields.version)});
  if (fields.vendor) entries.push_back({"Vendor", JsonText(*fields.vendor)});
  if (fields.productId) entries.push_back({"ProductId", std::to_string(*fields.productId)});
  if (fields.data) entries.push_back({"Data", BytesJson(*fields.data, options)});
  if (fields.validationData) entries.push_back({"ValidationData", BytesJson(*fields.validationData, options)});
  return entries;
}

Bytes MemberHeader(const GzipHeaderOptions& header) {
  Bytes out = {0x1f, 0x8b, 8, 0};
  std::uint8_t flags = 0;
  if (header.text) flags |= kFlagText;
  if (header.headerCrc) flags |= kFlagHeaderCrc;
  if (header.extra) flags |= kFlagExtra;
  if (header.name) flags |= kFlagName;
  if (header.comment) flags |= kFlagComment;
  out[3] = flags;
  PutLe32(out, header.mtime);
  out.push_back(0);  // extra flags
  out.push_back(header.os);
  if (header.extra) {
    const auto size = static_cast<std::uint16_t>(header.extra->size());
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.insert(out.end(), header.extra->begin(), header.extra->begin() + size);
  }
  if (header.name) {
    out.insert(out.end(), header.name->begin(), header.name->end());
    out.push_back(0);
  }
  if (header.comment) {
    out.insert(out.end(), header.comment->begin(), header.comment->end());
    out.push_back(0);
  }
  if (header.headerCrc) {
    const std::uint32_t crc = Crc32(out.data(), out.size());
    out.push_back(static_cast<std::uint8_t>(crc));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
  }
  return out;
}

}  // namespace

PackageFields ValidPackageFields(std::vector<std::uint8_t> image, std::uint32_t productId,
                                 std::string version) {
  PackageFields fields;
  fields.version = std::move(version);
  fields.productId = productId;
  fields.validationData = image;
  fields.data = std::move(image);
  return fields;
}

std::string Base64Encode(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const std::uint32_t v = (bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - at;
  if (rest == 1) {
    const std::uint32_t v = bytes[at] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (bytes[at] << 16) | (bytes[at + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string PackageJson(const PackageFields& fields, const WriteOptions& options) {
  std::vector<JsonEntry> entries = FieldEntries(fields, options);
  for (const auto& change : options.set) {
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const JsonEntry& e) { return e.key == change.key; });
    if (it != entries.end()) {
      it->json = change.json;
    } else {
      entries.push_back(change);
    }
  }
  entries.insert(entries.end(), options.append.begin(), options.append.end());
  std::string text = "{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    text += JsonText(entries[i].key) + ':' + entries[i].json;
  }
  text += '}';
  return text;
}

std::vector<std::uint8_t> GzipMember(const std::string& content, const WriteOptions& options) {
  Bytes out = MemberHeader(options.header);
  const Bytes deflated = RawDeflate(content, options.compressionLevel);
  out.insert(out.end(), deflated.begin(), deflated.end());
  const auto* data = reinterpret_cast<const std::uint8_t*>(content.data());
  PutLe32(out, Crc32(data, content.size()));
  PutLe32(out, static_cast<std::uint32_t>(content.size()));
  return out;
}

std::vector<std::uint8_t> WritePackage(const PackageFields& fields, const WriteOptions& options) {
  const std::string content = options.rawContent ? *options.rawContent : PackageJson(fields, options);
  Bytes out;
  if (!options.compress) {
    out.assign(content.begin(), content.end());
  } else {
    const std::size_t members = static_cast<std::size_t>(std::max(options.members, 1));
    const std::size_t part = (content.size() + members - 1) / members;
    for (std::size_t i = 0; i < members; ++i) {
      const std::size_t begin = std::min(i * part, content.size());
      const std::size_t end = std::min(begin + part, content.size());
      const Bytes member = GzipMember(content.substr(begin, end - begin), options);
      out.insert(out.end(), member.begin(), member.end());
    }
    // The trailer is the last eight bytes: CRC-32, then the length.
    if (options.badCrc) out[out.size() - 8] ^= 0xff;
    if (options.badLength) out[out.size() - 4] ^= 0x01;
  }
  out.insert(out.end(), options.trailing.begin(), options.trailing.end());
  const std::size_t cut = std::min(options.truncate, out.size());
  out.erase(out.end() - static_cast<std::ptrdiff_t>(cut), out.end());
  return out;
}

std::optional<std::uint32_t> ParseProduct(const std::string& text) {
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 19> kNames = {{
      {"Undefined", 0},
      {"Norvik_RX200", 0x01010001},
      {"Norvik_RX400", 0x01010002},
      {"Norvik_RX800", 0x01010003},
      {"Norvik_RX200_TI", 0x01020001},
      {"Norvik_RX400_TI", 0x01020002},
      {"Norvik_RX800_TI", 0x01020003},
      {"Tessaro_QA602", 0x02010001},
      {"Tessaro_QA604", 0x02010002},
      {"Tessaro_QA1204", 0x02010003},
      {"Tessaro_QA602_TI", 0x02020001},
      {"Tessaro_QA604_TI", 0x02020002},
      {"Tessaro_QA1204_TI", 0x02020003},
      {"Tessaro_QA60.2", 0x02010001},
      {"Tessaro_QA60.4", 0x02010002},
      {"Tessaro_QA120.4", 0x02010003},
      {"Tessaro_QA60.2_TI", 0x02020001},
      {"Tessaro_QA60.4_TI", 0x02020002},
      {"Tessaro_QA120.4_TI", 0x02020003},
  }};
  for (const auto& [name, value] : kNames) {
    if (name == text) return value;
  }
  std::string_view digits = text;
  int base = 10;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    digits.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------
// The command line.

namespace {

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

// The options that take a value, as spelt after their first hyphen.
constexpr std::string_view kValueOptions[] = {
    "-out",  "-o",      "-image",  "-validation", "-product", "-version",        "-vendor",
    "-date", "-magic",  "-package-version", "-omit", "-set",   "-append",        "-raw-json",
    "-wrap", "-members", "-trailing-zeros", "-truncate", "-trailing", "-extra", "-name",
    "-comment"};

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
#ifdef _WIN32
    // Windows' text mode would turn every 0x0A byte into 0x0D 0x0A.
    std::cout.flush();
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::cout.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    return static_cast<bool>(std::cout);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int MakePackageMain(const std::vector<std::string>& args) {
  std::size_t at = 0;
  if (!args.empty() && args[0] == "make-package") at = 1;

  PackageFields fields;
  WriteOptions options;
  std::string outPath;
  std::optional<std::string> imagePath;
  std::optional<std::string> validationPath;
  std::vector<std::string> omitted;

  for (; at < args.size(); ++at) {
    std::string name = args[at];
    std::optional<std::string> inlineValue;
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
      inlineValue = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name.starts_with("--")) name.erase(0, 1);
    const auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (at + 1 < args.size()) return args[++at];
      return std::nullopt;
    };
    const auto needValue = [&](std::optional<std::string>& into) {
      into = value();
      return into.has_value();
    };
    std::optional<std::string> v;

    if (name == "-h" || name == "-help") {
      std::cout << kUsage;
      return 0;
    } else if (name == "-arrays") {
      options.bytesAsArrays = true;
    } else if (name == "-no-compress") {
      options.compress = false;
    } else if (name == "-header-crc") {
      options.header.headerCrc = true;
    } else if (name == "-text") {
      options.header.text = true;
    } else if (name == "-bad-crc") {
      options.badCrc = true;
    } else if (name == "-bad-length") {
      options.badLength = true;
    } else if (!name.starts_with("-")) {
      return UsageError("unexpected argument: " + args[at]);
    } else if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) == std::end(kValueOptions)) {
      return UsageError("unknown option: " + args[at]);
    } else if (!needValue(v)) {
      return UsageError("missing value for " + args[at]);
    } else if (name == "-out" || name == "-o") {
      outPath = *v;
    } else if (name == "-image") {
      imagePath = *v;
    } else if (name == "-validation") {
      validationPath = *v;
    } else if (name == "-product") {
      const auto product = ParseProduct(*v);
      if (!product) return UsageError("unknown product: " + *v);
      fields.productId = *product;
    } else if (name == "-version") {
      fields.version = *v;
    } else if (name == "-vendor") {
      fields.vendor = *v;
    } else if (name == "-date") {
      fields.date = *v;
    } else if (name == "-magic") {
      fields.magic = *v;
    } else if (name == "-package-version") {
      const auto n = ParseCount(*v);
      if (!n || *n > 0xFFFFFFFFu) return UsageError("bad package version: " + *v);
      fields.packageVersion = static_cast<std::uint32_t>(*n);
    } else if (name == "-omit") {
      omitted.push_back(*v);
    } else if (name == "-set" || name == "-append") {
      const auto entry = ParseEntry(*v);
      if (!entry) return UsageError("expected KEY=JSON: " + *v);
      (name == "-set" ? options.set : options.append).push_back(*entry);
    } else if (name == "-raw-json") {
      const auto raw = ReadInput(*v);
      if (!raw) return 1;
      options.rawContent = std::string(raw->begin(), raw->end());
    } else if (name == "-wrap" || name == "-members" || name == "-trailing-zeros" || name == "-truncate") {
      const auto n = ParseCount(*v);
      if (!n || *n > (1u << 30)) return UsageError("bad number for " + name + ": " + *v);
      if (name == "-wrap") options.base64LineLength = *n;
      if (name == "-members") {
        if (*n < 1) return UsageError("--members must be at least 1");
        options.members = static_cast<int>(*n);
      }
      if (name == "-trailing-zeros") options.trailing.insert(options.trailing.end(), *n, 0);
      if (name == "-truncate") options.truncate = *n;
    } else if (name == "-trailing" || name == "-extra") {
      const auto bytes = ParseHexBytes(*v);
      if (!bytes) return UsageError("bad hexadecimal bytes: " + *v);
      if (name == "-trailing") {
        options.trailing.insert(options.trailing.end(), bytes->begin(), bytes->end());
      } else {
        options.header.extra = *bytes;
      }
    } else if (name == "-name") {
      options.header.name = *v;
    } else if (name == "-comment") {
      options.header.comment = *v;
    }
  }

  if (outPath.empty()) return UsageError("--out is required");
  if (imagePath) {
    const auto image = ReadInput(*imagePath);
    if (!image) return 1;
    fields.data = *image;
    fields.validationData = *image;
  }
  if (validationPath) {
    const auto validation = ReadInput(*validationPath);
    if (!validation) return 1;
    fields.validationData = *validation;
  }
  for (const auto& key : omitted) {
    if (!Omit(fields, key)) return UsageError("unknown key for --omit: " + key);
  }

  if (!WriteOutput(outPath, WritePackage(fields, options))) {
    std::cerr << "make-package: cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace sim
