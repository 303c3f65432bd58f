/*
 * Reads a target profile from JSON and turns its digests into the numbers of the images the
 * simulator can make. LoadProfile reads the file and hands the text to ParseProfile, which checks
 * each field and looks every digest up in a table computed from the images themselves. The first
 * problem ends the parse with an error text, so a caller never gets a half-filled profile.
 */
#include "sim/profile_file.hpp"

#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "sim/dsp_memory.hpp"
#include "sim/sha256.hpp"

namespace sim {
namespace {

// The digest of every image the simulator makes for a profile.
const std::map<std::string, unsigned>& ImagesByDigest() {
  // Built on the first call and kept, so the images are made and hashed once per process.
  static const std::map<std::string, unsigned> images = [] {
    std::map<std::string, unsigned> byDigest;
    for (unsigned k = 0; k < kImageCount; ++k) {
      // Leaving the unknown image out makes a profile that names its digest fail.
      if (k != kUnknownImage) byDigest.emplace(Sha256Hex(ReferenceImageBytes(k)), k);
    }
    return byDigest;
  }();
  return images;
}

}  // namespace

expected<ServedProfile, std::string> ParseProfile(std::string_view json) {
  // With exceptions off, malformed JSON comes back as a discarded value, tested next.
  const nlohmann::json root = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return unexpected("not a JSON object");

  ServedProfile profile;
  const auto guard = root.find("finishGuard");
  if (guard == root.end() || !guard->is_string() || guard->get<std::string>().size() != 8) {
    return unexpected("finishGuard: must be a text of 8 characters");
  }
  profile.finishGuard = guard->get<std::string>();

  const auto groups = root.find("dspDigests");
  if (groups == root.end() || !groups->is_object()) return unexpected("dspDigests: must be an object");
  for (unsigned group = 1; group <= kProfileGroupCount; ++group) {
    // Groups are keyed "1", "2" and so on in the JSON but stored from 0, so "dspDigests.1" fills
    // groupImages[0].
    const std::string field = "dspDigests." + std::to_string(group);
    const auto digests = groups->find(std::to_string(group));
    if (digests == groups->end() || !digests->is_array() || digests->empty()) {
      return unexpected(field + ": must be a list of at least one digest");
    }
    std::vector<unsigned>& images = profile.groupImages[group - 1];
    // Drops whatever a new ServedProfile already holds for the group.
    images.clear();
    for (const nlohmann::json& digest : *digests) {
      // An entry that isn't a string takes the same path as an unknown digest. The match is exact,
      // letter case included.
      const auto image = digest.is_string() ? ImagesByDigest().find(digest.get<std::string>()) : ImagesByDigest().end();
      if (image == ImagesByDigest().end()) {
        return unexpected(field + ": " + digest.dump() + " is the digest of no image the simulator makes (0 to " +
                               std::to_string(kImageCount - 1) + ", not " + std::to_string(kUnknownImage) + ")");
      }
      images.push_back(image->second);
    }
  }
  return profile;
}

expected<ServedProfile, std::string> LoadProfile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return unexpected("cannot read target profile " + path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return unexpected("cannot read target profile " + path);
  auto profile = ParseProfile(text);
  if (!profile) return unexpected("target profile " + path + ": " + profile.error());
  return profile;
}

}  // namespace sim
