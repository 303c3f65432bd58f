/*
 * Builds a firmware package in memory: the fields become ordered JSON entries, the entries one
 * text, and the text one or more gzip members. WritePackage drives this path through PackageJson
 * and GzipMember, or starts from raw content and skips the JSON. The gzip header and trailer are
 * put together by hand around a raw deflate stream, which leaves their parts open to the options.
 * Deliberate damage, trailing bytes and truncation come last, in that order. No state is kept
 * between calls.
 */
#include "make_package.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bits of the gzip flag byte. The text bit is a mere hint; the others announce a header part that
// a reader must step over to find the data.
constexpr std::uint8_t kFlagText = 0x01;
constexpr std::uint8_t kFlagHeaderCrc = 0x02;
constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kFlagComment = 0x10;

void PutLe32(Bytes& out, std::uint32_t value) {
  // Lowest byte first, as gzip stores its numbers: 0x11223344 becomes 44 33 22 11.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  // This call returns the starting value, 0, which is also the result for empty input.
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
  // The negative window size asks for a bare deflate stream with a 32 KiB window and no zlib
  // header or checksum; GzipMember supplies the framing.
  if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the largest possible output, so the single Z_FINISH call below has room to
  // complete.
  Bytes out(deflateBound(&stream, static_cast<uLong>(content.size())) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream, Z_FINISH);
  const auto written = out.size() - stream.avail_out;
  // Released before the result is tested, so the throw below does not leak zlib's state.
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(written), out.end());
  return out;
}

// dump adds the quotes and escapes; with its default settings it throws on text that is not valid
// UTF-8.
std::string JsonText(const std::string& text) { return nlohmann::json(text).dump(); }

std::string BytesJson(const Bytes& bytes, const WriteOptions& options) {
  // Arrays win over base64, so the line length has no effect here.
  if (options.bytesAsArrays) return nlohmann::json(bytes).dump();
  std::string base64 = Base64Encode(bytes);
  if (options.base64LineLength > 0) {
    std::string wrapped;
    for (std::size_t at = 0; at < base64.size(); at += options.base64LineLength) {
      // Breaks stand between lines, with none after the last: 8 characters at length 6 give lines
      // of 6 and 2. JsonText then writes each break as escapes, not as raw control characters.
      if (at > 0) wrapped += "\r\n";
      wrapped += base64.substr(at, options.base64LineLength);
    }
    base64 = std::move(wrapped);
  }
  return JsonText(base64);
}

// The order of these lines is the key order in the file. Values are stored as finished JSON text,
// so numbers stay unquoted.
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
  // The two gzip magic bytes, method 8 for deflate, and a zero that is replaced by the flags
  // below.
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
  // The gzip format fixes the order of the optional parts: extra, name, comment, header CRC.
  if (header.extra) {
    const auto size = static_cast<std::uint16_t>(header.extra->size());
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(static_cast<std::uint8_t>(size >> 8));
    out.insert(out.end(), header.extra->begin(), header.extra->begin() + size);
  }
  if (header.name) {
    out.insert(out.end(), header.name->begin(), header.name->end());
    // The name has no length field; this zero byte ends it, and likewise the comment.
    out.push_back(0);
  }
  if (header.comment) {
    out.insert(out.end(), header.comment->begin(), header.comment->end());
    out.push_back(0);
  }
  // Holds the low 16 bits of the CRC-32 over the header bytes so far, so nothing may be added to
  // the header after it.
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
  // Has to copy before the next line moves the image away; in the other order the read-back image
  // would be empty.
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
    // Three bytes make one 24-bit number, cut into four 6-bit indexes: 4D 61 6E gives 19, 22, 5,
    // 46, which is "TWFu".
    const std::uint32_t v = (bytes[at] << 16) | (bytes[at + 1] << 8) | bytes[at + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - at;
  // One byte left over fills two characters, the missing bits being zero: 4D becomes "TQ==". Two
  // bytes fill three: 4D 61 becomes "TWE=".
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
    // Also matches entries added by an earlier change, so the last value set for a key wins. A key
    // left out of the fields is added at the end.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const JsonEntry& e) { return e.key == change.key; });
    if (it != entries.end()) {
      it->json = change.json;
    } else {
      entries.push_back(change);
    }
  }
  // Not looked up first, which is how a duplicate key can be produced.
  entries.insert(entries.end(), options.append.begin(), options.append.end());
  std::string text = "{";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    // The value goes in unescaped and unchecked, so malformed JSON given by the caller reaches the
    // output.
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
  // The trailer describes the uncompressed content: its CRC-32, then its length modulo 2^32.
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
    // Rounded up so that the members cover the whole content: 10 bytes over 4 members give 3, 3, 3
    // and 1.
    const std::size_t part = (content.size() + members - 1) / members;
    for (std::size_t i = 0; i < members; ++i) {
      // Clamped because rounding up can use the content early: 5 bytes over 4 members give 2, 2, 1
      // and an empty member.
      const std::size_t begin = std::min(i * part, content.size());
      const std::size_t end = std::min(begin + part, content.size());
      const Bytes member = GzipMember(content.substr(begin, end - begin), options);
      out.insert(out.end(), member.begin(), member.end());
    }
    // The trailer is the last eight bytes: CRC-32, then the length.
    if (options.badCrc) out[out.size() - 8] ^= 0xff;
    // Flips the lowest bit of the length, so it is off by one. Both kinds of damage must precede
    // the trailing bytes, while the trailer still ends the buffer.
    if (options.badLength) out[out.size() - 4] ^= 0x01;
  }
  out.insert(out.end(), options.trailing.begin(), options.trailing.end());
  // Counts from the end of the finished file, trailing bytes included; a count beyond its size
  // leaves an empty file.
  const std::size_t cut = std::min(options.truncate, out.size());
  out.erase(out.end() - static_cast<std::ptrdiff_t>(cut), out.end());
  return out;
}

std::optional<std::uint32_t> ParseProduct(const std::string& text) {
  // The dotted and undotted spellings of a name share one number.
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
  // Demands that the whole text was used: "12x", a bare "0x", a minus sign and a value above 32
  // bits are refused, while "0x10" gives 16.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace sim
