#pragma once
// The package writer of the simulator tools: builds firmware package files
// (gzip-compressed JSON) from an image, a product and a version, and the
// broken forms that tests need. Shares no code with the tool itself, so that
// the tool's reader is checked against an independent writer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The record's fields; an empty optional leaves its key out of the JSON.
// Every member has a default, so designated initializers may name any few.
struct PackageFields {
  std::optional<std::string> magic = "ZMCU";
  std::optional<std::uint32_t> packageVersion = 1;
  std::optional<std::string> date = "2024-03-01";
  std::optional<std::string> version{};
  std::optional<std::string> vendor = "Simulated Amplifiers";
  std::optional<std::uint32_t> productId{};
  std::optional<std::vector<std::uint8_t>> data{};
  std::optional<std::vector<std::uint8_t>> validationData{};
};

// A valid record: the image is also the expected read-back image.
PackageFields ValidPackageFields(std::vector<std::uint8_t> image, std::uint32_t productId,
                                 std::string version);

// One JSON member: a key and the JSON text of its value, written as given.
struct JsonEntry {
  std::string key{};
  std::string json{};
};

// The optional parts of a gzip member header.
struct GzipHeaderOptions {
  bool text = false;                      // FTEXT
  std::optional<std::vector<std::uint8_t>> extra{};  // FEXTRA
  std::optional<std::string> name{};      // FNAME
  std::optional<std::string> comment{};   // FCOMMENT
  bool headerCrc = false;                 // FHCRC
  std::uint32_t mtime = 0;
  std::uint8_t os = 255;
};

struct WriteOptions {
  // Replaces the value of a key that the fields wrote, or adds the key.
  std::vector<JsonEntry> set{};
  // Added after all other keys, also when the key is already there.
  std::vector<JsonEntry> append{};
  // The whole decompressed content, written as is instead of the fields.
  std::optional<std::string> rawContent{};
  // Byte fields as arrays of numbers instead of base64.
  bool bytesAsArrays = false;
  // Base64 broken into lines of this many characters with "\r\n"; 0: one line.
  std::size_t base64LineLength = 0;

  // false: the JSON text uncompressed, no gzip framing at all.
  bool compress = true;
  // The content split over this many gzip members (at least 1).
  int members = 1;
  int compressionLevel = 6;
  GzipHeaderOptions header{};
  // Damage to the last member's trailer.
  bool badCrc = false;
  bool badLength = false;
  // Bytes after the last member.
  std::vector<std::uint8_t> trailing{};
  // Bytes cut from the end of the finished file.
  std::size_t truncate = 0;
};

// The JSON text for the fields, with the options' set and append entries.
std::string PackageJson(const PackageFields& fields, const WriteOptions& options = {});

// The standard base64 form (with "=" padding) of the bytes.
std::string Base64Encode(const std::vector<std::uint8_t>& bytes);

// One gzip member holding content, with the options' header fields.
std::vector<std::uint8_t> GzipMember(const std::string& content, const WriteOptions& options = {});

// The whole package file.
std::vector<std::uint8_t> WritePackage(const PackageFields& fields, const WriteOptions& options = {});

// The product number for a catalogue name ("Norvik_RX200", "Tessaro_QA60.2" or
// "Tessaro_QA602") or a number (decimal, or hexadecimal with 0x).
std::optional<std::uint32_t> ParseProduct(const std::string& text);

// `programmer-sim make-package ...`: args are the words after the sub-command
// (a leading "make-package" is skipped as well). Returns the exit status:
// 0 written, 1 a file could not be read or written, 2 a usage error.
int MakePackageMain(const std::vector<std::string>& args);

}  // namespace sim
