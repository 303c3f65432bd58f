#pragma once
// SHA-256 of the nine reference DSP images, read from the reference target
// profile in group order: image k belongs to group 1 (k = 0, 1), 2 (2, 3),
// 3 (4, 5), 4 (6), 5 (7) or 6 (8).

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sim::testing {

inline std::vector<std::string> ReadReferenceDigests() {
  std::ifstream file(PG_SOURCE_DIR "/profiles/reference.json");
  const nlohmann::json profile = nlohmann::json::parse(file);
  std::vector<std::string> digests;
  for (const char* group : {"1", "2", "3", "4", "5", "6"}) {
    for (const auto& digest : profile.at("dspDigests").at(group)) digests.push_back(digest.get<std::string>());
  }
  return digests;
}

inline const std::vector<std::string> kReferenceDigests = ReadReferenceDigests();

}  // namespace sim::testing
