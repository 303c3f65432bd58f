#pragma once
// One programming run: bootloader entry, clears, the row loop, protect, finish.

#include "core/result.hpp"
#include "package/package_record.hpp"
#include "programmer/mcu_programmer_record.hpp"

namespace programmer {

// The whole update; works on its own copy of prog, so the port it reopens
// after bootloader entry belongs to that copy and closes as it returns. A
// file that is no gzip file at all fails with an error of kind Fatal before
// anything is sent.
Result<void> Program(McuProgrammer prog, bool force);

// Whether the package's image fits the application area; the error is the
// one a run ends with.
Result<void> CheckImageFits(const McuFirmwarePackage& package);

}  // namespace programmer
