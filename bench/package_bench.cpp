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
#include "package/gzip_stream.hpp"
#include "test_image.hpp"

#include <sys/resource.h>

namespace bench {
namespace {

// Data and ValidationData of 19660800 bytes each are 2 x 26214400 base64
// characters: 50 MiB of content with the other keys.
constexpr std::size_t kImageSize = 19660800;
constexpr std::uint32_t kProduct = 0x01010001;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

long MaxRssKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The decompressed size, as zcat would write it.
std::size_t ContentSize(const std::string& path) {
  const std::string file = ReadFile(path);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  auto reader = programmer::GzipReader::Open(bytes);
  if (!reader) return 0;
  auto content = reader->ReadAll(SIZE_MAX);
  return content ? content->size() : 0;
}

}  // namespace

int ReadPackageChild(const std::string& path) {
  const long baseline = MaxRssKiB();
  const auto start = Clock::now();
  const auto package = programmer::ReadMcuFirmwarePackage(path);
  const double seconds = SecondsSince(start);
  if (!package) {
    std::printf("error %s\n", package.error().message.c_str());
    return 1;
  }
  std::printf("seconds %.6f\nbaseline_kib %ld\ndata_bytes %zu\n", seconds, baseline, package->Data.size());
  return 0;
}

int PackageBench(const BenchOptions& options) {
  const TempPackage package(options.workDir, TestImage(kImageSize), kProduct);
  const std::size_t content = ContentSize(package.Path());
  const std::string outPath = package.Path() + ".out";
  const std::vector<std::string> zcat{"zcat", package.Path()};
  const std::vector<std::string> reader{"/proc/self/exe", "read-package", package.Path()};

  // One unmeasured round so that both find the file in the page cache.
  (void)RunChild(zcat);
  (void)RunChild(reader);

  std::vector<double> zcatWall, readerWall, readerInner, readerRss, baselineRss;
  for (int i = 0; i < options.runs; ++i) {
    auto z = RunChild(zcat);
    if (!z || z->exitStatus != 0) return std::fprintf(stderr, "zcat failed\n"), 1;
    auto r = RunChild(reader, outPath);
    const std::string out = ReadFile(outPath);
    if (!r || r->exitStatus != 0) return std::fprintf(stderr, "package read failed: %s\n", out.c_str()), 1;
    double inner = 0;
    long baseline = 0;
    std::size_t dataBytes = 0;
    if (std::sscanf(out.c_str(), "seconds %lf baseline_kib %ld data_bytes %zu", &inner, &baseline, &dataBytes) != 3 ||
        dataBytes != kImageSize) {
      return std::fprintf(stderr, "package read gave: %s\n", out.c_str()), 1;
    }
    zcatWall.push_back(z->wallSeconds);
    readerWall.push_back(r->wallSeconds);
    readerInner.push_back(inner);
    readerRss.push_back(static_cast<double>(r->maxRssKiB) * 1024);
    baselineRss.push_back(static_cast<double>(baseline) * 1024);
  }
  std::remove(outPath.c_str());

  const double mib = 1024.0 * 1024.0;
  const double contentBytes = static_cast<double>(content);
  std::printf("### Package reading, %.1f MiB of content\n\n", contentBytes / mib);
  std::printf("A package of %.1f MiB (gzip level 6) whose Data and ValidationData are %zu pseudo-random bytes each, "
              "%.1f MiB of JSON content. ReadMcuFirmwarePackage (file read, gzip framing and inflate, CRC, JSON, "
              "base64, the package's rules) runs in a process of its own; zcat decompresses the same file to "
              "/dev/null. Both are timed from spawn to reap, file in the page cache. Load before: %s.\n\n",
              static_cast<double>(package.FileSize()) / mib, kImageSize, contentBytes / mib, LoadAverage().c_str());
  std::printf("| run | zcat ms | reader ms | reader inside ms | reader peak RSS MiB |\n");
  std::printf("|---:|---:|---:|---:|---:|\n");
  for (std::size_t i = 0; i < zcatWall.size(); ++i) {
    std::printf("| %zu | %s | %s | %s | %.1f |\n", i + 1, Ms(zcatWall[i]).c_str(), Ms(readerWall[i]).c_str(),
                Ms(readerInner[i]).c_str(), readerRss[i] / mib);
  }
  const double speed = Median(zcatWall) / Median(readerWall);
  const double memory = Median(readerRss) / contentBytes;
  std::printf("| **median** | **%s** | **%s** | **%s** | **%.1f** |\n\n", Ms(Median(zcatWall)).c_str(),
              Ms(Median(readerWall)).c_str(), Ms(Median(readerInner)).c_str(), Median(readerRss) / mib);
  std::printf("Reader speed as a fraction of zcat's: %.2f (goal >= 0.50: %s). Reader peak memory: %.2f x the "
              "content (goal <= 4: %s; the process held %.1f MiB before reading).\n\n",
              speed, speed >= 0.5 ? "met" : "NOT met", memory, memory <= 4 ? "met" : "NOT met",
              Median(baselineRss) / mib);
  return 0;
}

}  // namespace bench
