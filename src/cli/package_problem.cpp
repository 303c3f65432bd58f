/*
 * Sorts the text of a package error into a kind by comparing its beginning with a fixed table, and
 * gives each kind the word that the JSON carries. The table's wording has to follow the messages
 * themselves, since a changed beginning falls through to Invalid.
 */
#include "cli/package_problem.hpp"

#include <array>
#include <utility>

namespace programmer {

namespace {

// The reader's messages by how they begin (package/gzip_stream,
// package/firmware_package, programmer/mcu_programmer); any other message is
// one of the record's checks.
constexpr std::array<std::pair<std::string_view, PackageProblem>, 8> kByStart{{
    {"unexpected EOF", PackageProblem::Incomplete},
    {"EOF", PackageProblem::Incomplete},
    {"gzip: invalid checksum", PackageProblem::Damaged},
    {"flate: corrupt input", PackageProblem::Damaged},
    {"gzip: invalid header", PackageProblem::NotAPackage},
    {"Programming file exceeds maximum size", PackageProblem::TooLarge},
    {"package file exceeds", PackageProblem::TooLarge},
    {"decompressed content exceeds", PackageProblem::TooLarge},
}};

}  // namespace

PackageProblem PackageProblemOf(std::string_view readerMessage) {
  // No beginning in the table is a prefix of another, so the order of entries decides nothing:
  // "unexpected EOF" does not start with "EOF" and needs its own entry.
  for (const auto& [start, problem] : kByStart) {
    if (readerMessage.starts_with(start)) return problem;
  }
  return PackageProblem::Invalid;
}

const char* PackageProblemName(PackageProblem problem) {
  switch (problem) {
    case PackageProblem::Incomplete: return "incomplete";
    case PackageProblem::Damaged: return "damaged";
    case PackageProblem::NotAPackage: return "not-a-package";
    case PackageProblem::TooLarge: return "too-large";
    case PackageProblem::Invalid: return "invalid";
  }
  // Reached only by a value outside the enumerators.
  return "invalid";
}

}  // namespace programmer
