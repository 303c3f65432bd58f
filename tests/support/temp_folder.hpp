#pragma once
// A folder of the test's own below the temporary folder: made fresh (a name
// no other test or process has), and removed with everything in it when the
// object goes. Files and links a test makes go here, so that tests running
// side by side never share a path and a run leaves nothing behind.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

namespace programmer::testing {

class TempFolder {
 public:
  explicit TempFolder(std::string_view stem = "pg-test") {
    const std::filesystem::path base(::testing::TempDir());
    std::random_device random;
    std::mt19937_64 names(random() ^ static_cast<std::uint64_t>(
                                         std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::path candidate = base / (std::string(stem) + "-" + std::to_string(names()));
      std::error_code error;
      // create_directory says false when the name was taken: only a folder this call made is ours.
      if (std::filesystem::create_directory(candidate, error)) {
        path_ = std::move(candidate);
        return;
      }
    }
    throw std::runtime_error("no fresh folder below " + base.string());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a file (or link) named `name` in the folder.
  std::string File(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace programmer::testing
