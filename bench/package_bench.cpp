// Reading a large package (about 50 MiB of JSON content) in a process of its
// own, beside zcat decompressing the same file: wall time from spawn to reap
// for both, and the reader's peak resident memory.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "benches.hpp"
#include "core/log.hpp"
#include "measure.hpp"
#include "package/firmware_package.hpp"
#include "sim/make_package.hpp"
#include "test_image.hpp"

#include <unistd.h>

#include <cstdlib>

namespace bench {
namespace {

// Data and ValidationData of 19660800 bytes each are 2 x 26214400 base64
// characters: 50 MiB of content with the other keys.
constexpr std::size_t kImageSize = 19660800;
constexpr std::uint32_t kProduct = 0x01010001;

// A file that cannot be opened gives an empty string, which the callers' sscanf checks then
// reject.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The peak resident memory of this process's address space (VmHWM).
long PeakRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind from position 0 is a prefix test. atol starts after the six characters of the label,
    // skips the blanks and stops at the unit, so "VmHWM:   5120 kB" gives 5120.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// Removes the file when the benchmark ends.
struct FileGuard {
  std::string path;
  // The result of remove is ignored, so a guard may exist before its file does.
  ~FileGuard() { std::remove(path.c_str()); }
};

}  // namespace

// Runs as a process of its own, so the image, the JSON and the compressed bytes are gone before a
// reader is measured. The sizes it prints are parsed by PackageBench, which expects exactly this
// wording and order.
int WritePackageChild(const std::string& path, const std::string& imageSize) {
  const sim::PackageFields fields =
      sim::ValidPackageFields(TestImage(std::stoul(imageSize)), kProduct, "2.0.0");
  const std::vector<std::uint8_t> bytes = sim::WritePackage(fields);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 1;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write. It
  // also flushes what is still buffered, so a full disk may show only here.
  if (std::fclose(file) != 0 || !written) return 1;
  std::printf("content_bytes %zu file_bytes %zu\n", sim::PackageJson(fields).size(), bytes.size());
  return 0;
}

int ReadPackageChild(const std::string& path) {
  // The high-water mark never falls while reading, so this earlier value shows how much of the
  // final peak the process had already reached at start.
  const long baseline = PeakRssKiB();
  const auto start = Clock::now();
  const auto package = programmer::ReadMcuFirmwarePackage(path);
  // Taken before the result is examined or printed, so the time covers the package read alone.
  const double seconds = SecondsSince(start);
  if (!package) {
    std::printf("error %s\n", package.error().message.c_str());
    return 1;
  }
  // The parent's format has spaces where this one has newlines; sscanf lets a space match either.
  std::printf("seconds %.6f\nbaseline_kib %ld\ndata_bytes %zu\npeak_kib %ld\n", seconds, baseline,
              package->Data.size(), PeakRssKiB());
  return 0;
}

int PackageBench(const BenchOptions& options) {
  // The process id keeps simultaneous benchmark runs from sharing a file. Both guards are set up
  // before anything is written, so each return below removes the package and the captured output.
  const FileGuard package{options.workDir + "/programmer-bench-" + std::to_string(::getpid()) + "-large.zmcu"};
  const FileGuard out{package.path + ".out"};
  const std::string& outPath = out.path;
  // The path still names this program when it is resolved, because the helper that execs it is
  // itself this program.
  auto written = RunChild({"/proc/self/exe", "write-package", package.path, std::to_string(kImageSize)}, outPath);
  std::size_t content = 0;
  std::size_t fileSize = 0;
  // The order matters: written must hold a value before its exit status is looked at, and the
  // output is parsed only after a zero status.
  if (!written || written->exitStatus != 0 ||
      std::sscanf(ReadFile(outPath).c_str(), "content_bytes %zu file_bytes %zu", &content, &fileSize) != 2) {
    return std::fprintf(stderr, "could not write %s\n", package.path.c_str()), 1;
  }
  const std::vector<std::string> zcat{"zcat", package.path};
  const std::vector<std::string> reader{"/proc/self/exe", "read-package", package.path};

  // One unmeasured round so that both find the file in the page cache.
  (void)RunChild(zcat);
  (void)RunChild(reader);

  std::vector<double> zcatWall, readerWall, readerInner, readerRss, readerHwm, baselineRss;
  // The two programs alternate within each round, so a slow change in machine load falls on both.
  for (int i = 0; i < options.runs; ++i) {
    auto z = RunChild(zcat);
    if (!z || z->exitStatus != 0) return std::fprintf(stderr, "zcat failed\n"), 1;
    auto r = RunChild(reader, outPath);
    // Read before the status check because a failing reader prints its error message to standard
    // output, and that text goes into the report.
    const std::string text = ReadFile(outPath);
    if (!r || r->exitStatus != 0) return std::fprintf(stderr, "package read failed: %s\n", text.c_str()), 1;
    double inner = 0;
    long baseline = 0;
    std::size_t dataBytes = 0;
    long hwm = 0;
    // All four fields must parse, and the decoded length must equal the image size, so a truncated
    // read is not timed as a fast one.
    if (std::sscanf(text.c_str(), "seconds %lf baseline_kib %ld data_bytes %zu peak_kib %ld", &inner, &baseline,
                    &dataBytes, &hwm) != 4 ||
        dataBytes != kImageSize) {
      return std::fprintf(stderr, "package read gave: %s\n", text.c_str()), 1;
    }
    zcatWall.push_back(z->wallSeconds);
    readerWall.push_back(r->wallSeconds);
    readerInner.push_back(inner);
    // Linux gives both peaks in KiB; they are kept in bytes so that they can be divided by the
    // content size.
    readerRss.push_back(static_cast<double>(r->maxRssKiB) * 1024);
    readerHwm.push_back(static_cast<double>(hwm) * 1024);
    baselineRss.push_back(static_cast<double>(baseline) * 1024);
  }

  const double mib = 1024.0 * 1024.0;
  const double contentBytes = static_cast<double>(content);
  std::printf("### Package reading, %.1f MiB of content\n\n", contentBytes / mib);
  std::printf("A package of %.1f MiB (gzip level 6) whose Data and ValidationData are %zu pseudo-random bytes each, "
              "%.1f MiB of JSON content. ReadMcuFirmwarePackage (file read, gzip framing and inflate, CRC, JSON, "
              "base64, the package's rules) runs in a process of its own; zcat decompresses the same file to "
              "/dev/null. Both are timed from spawn to reap, file in the page cache. Load before: %s.\n\n",
              static_cast<double>(fileSize) / mib, kImageSize, contentBytes / mib, LoadAverage().c_str());
  std::printf("| run | zcat ms | reader ms | reader inside ms | reader peak RSS MiB | its own VmHWM MiB |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < zcatWall.size(); ++i) {
    std::printf("| %zu | %s | %s | %s | %.1f | %.1f |\n", i + 1, Ms(zcatWall[i]).c_str(), Ms(readerWall[i]).c_str(),
                Ms(readerInner[i]).c_str(), readerRss[i] / mib, readerHwm[i] / mib);
  }
  // Speed is the inverse of time, hence zcat on top: 200 ms against the reader's 250 ms gives
  // 0.80. The goal of 0.50 lets the reader take twice as long as zcat.
  const double speed = Median(zcatWall) / Median(readerWall);
  // The peak includes what the process held before reading. For 50 MiB of content the goal of 4
  // allows 200 MiB.
  const double memory = Median(readerRss) / contentBytes;
  std::printf("| **median** | **%s** | **%s** | **%s** | **%.1f** | **%.1f** |\n\n", Ms(Median(zcatWall)).c_str(),
              Ms(Median(readerWall)).c_str(), Ms(Median(readerInner)).c_str(), Median(readerRss) / mib,
              Median(readerHwm) / mib);
  std::printf("Reader speed as a fraction of zcat's: %.2f (goal >= 0.50: %s). Reader peak memory: %.2f x the "
              "content (goal <= 4: %s; the process held %.1f MiB before reading).\n\n",
              speed, speed >= 0.5 ? "met" : "NOT met", memory, memory <= 4 ? "met" : "NOT met",
              Median(baselineRss) / mib);
  // A missed goal is only reported in the text; a nonzero status means that the measurement itself
  // failed.
  return 0;
}

}  // namespace bench
