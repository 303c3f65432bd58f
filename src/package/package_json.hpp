#pragma once
// The package's JSON text decoded into a new record (not yet validated).

#include <string_view>

#include "core/result.hpp"
#include "package/package_record.hpp"

namespace programmer {

// Keys match a field by exact spelling first, otherwise without regard to
// letter case; unknown keys are ignored; of a repeated key the last one wins.
// Missing keys leave fields empty; null leaves a text or integer field as it
// was and empties a byte field; a top-level null gives an empty record.
// Integers are whole numbers from 0 to 4294967295 without sign, fraction or
// exponent; byte fields are strict base64 text or arrays of numbers 0 to 255.
// Anything else is an error naming the field, or the line and column.
Result<McuFirmwarePackage> DecodePackageJson(std::string_view text);

}  // namespace programmer
