#pragma once
// The package reader's steps after the file has been read into memory.

#include <cstdint>
#include <span>

#include "core/result.hpp"
#include "package/firmware_package.hpp"

namespace programmer {

// Decompresses, decodes and validates a package file's bytes. A first gzip
// header that cannot be read is written as a fatal log line, which ends the
// process (the error is returned only when the log's exit hook returns).
Result<McuFirmwarePackage> DecodeMcuFirmwarePackage(std::span<const std::uint8_t> file);

}  // namespace programmer
