#pragma once
// What a package reader's error means for the person holding the file: the
// page words each kind as one plain next step ("download it again", "choose
// the package file"), while the reader's own message stays for the details.

#include <string_view>

namespace programmer {

enum class PackageProblem {
  Incomplete,   // the file ends too early: a download that stopped
  Damaged,      // its bytes are corrupt: a checksum or the compressed data is wrong
  NotAPackage,  // not a package at all (no gzip header)
  TooLarge,     // the firmware does not fit the amplifier, or the file is absurdly large
  Invalid,      // a package whose content is not a valid firmware record
};

// The kind of a message that reading or checking a package failed with.
PackageProblem PackageProblemOf(std::string_view readerMessage);

// The kind's name in the page's JSON: "incomplete", "damaged", "not-a-package", "too-large", "invalid".
const char* PackageProblemName(PackageProblem problem);

}  // namespace programmer
