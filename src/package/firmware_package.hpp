#pragma once
// Reading the firmware package, a gzip-compressed JSON record with the image,
// from its file: one buffer of the file at a time, through the gzip stream
// and the JSON decoder, to a record that keeps the package rules.

#include <cstdint>
#include <string>

#include "core/result.hpp"
#include "package/gzip_stream.hpp"
#include "package/package_record.hpp"

namespace programmer {

// The reader reads a package file no further than this (twice its bound on
// the decompressed content): no larger file is ever a package.
inline constexpr std::uint64_t kMaxPackageFile = 128 * 1024 * 1024;

// Reads the file at path as a stream and decodes and validates the package.
// Open and read errors are returned as the platform's file reader words them;
// a first gzip header that cannot be read fails with an error of kind Fatal
// (such a file is not a gzip file at all, and the front end ends the program
// on it); a file that goes on past 128 MiB (twice the content bound) fails
// with "package file exceeds 134217728 bytes".
Result<McuFirmwarePackage> ReadMcuFirmwarePackage(const std::string& path);

// The same over the file's bytes as `file` gives them, in pieces of any size:
// the path above hands its file reader here.
Result<McuFirmwarePackage> ReadMcuFirmwarePackageFrom(const GzipReader::Source& file);

}  // namespace programmer
