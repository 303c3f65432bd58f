#pragma once
// Reads a target profile (the JSON file the tool is built with) into what the
// simulated target serves: its finish guard, and for each digest the image the
// simulator makes with that digest. The simulator makes images 0 to
// kImageCount - 1 but the unknown one (dsp_memory.hpp), so it serves the
// reference profile and test profiles made from its other images; a digest of
// any other image (a real amplifier's) is an error.
//
//   auto profile = sim::LoadProfile("profiles/reference.json");
//   profile->groupImages[0];   // {0, 1}

#include "sim/expected.hpp"
#include <string>
#include <string_view>

#include "sim/served_profile.hpp"

namespace sim {

expected<ServedProfile, std::string> ParseProfile(std::string_view json);

// The file's profile; errors name the file.
expected<ServedProfile, std::string> LoadProfile(const std::string& path);

}  // namespace sim
