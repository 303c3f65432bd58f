#pragma once
// Files for package tests: a private temporary folder, and the outside
// writers (the gzip command, python3) that make fixtures independently of
// the project's own code, run through the tests' one child runner.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace programmer::testing {

using Bytes = std::vector<std::uint8_t>;

// A deterministic image of the given size.
inline Bytes PatternImage(std::size_t size, unsigned seed = 3) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return image;
}

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    const auto base = std::filesystem::temp_directory_path();
    const std::string stamp = std::to_string(static_cast<long long>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    path_ = base / ("pg-package-" + stamp + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs a command line with the POSIX shell; true when it exits with status 0
// within a minute. Where there is no such shell (Windows) it is false.
inline bool RunShell(const std::string& command) {
  const ChildResult run = RunChild("sh", {"-c", command});
  return run.started && !run.timedOut && run.exitCode == 0;
}

inline bool HaveTool(const std::string& name) {
  return RunShell("command -v " + name + " >/dev/null 2>&1");
}

}  // namespace programmer::testing
