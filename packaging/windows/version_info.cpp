// Prints the version resource of a Windows executable as Windows itself
// reads it (the version API, as Explorer and support scripts use it), one
// "Name: value" line per field. The release lane runs it under Wine to check
// Programmer.exe.
//   pg-version-info <file.exe>
#include <windows.h>

#include <array>
#include <cstdio>
#include <expected>
#include <string>
#include <vector>

namespace {

std::expected<std::vector<char>, std::string> ReadVersionBlock(const char* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return std::unexpected("no version resource");
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(path, 0, size, block.data())) return std::unexpected("version resource unreadable");
  return block;
}

std::expected<std::string, std::string> QueryString(std::vector<char>& block, const std::string& key) {
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), key.c_str(), &value, &length) || value == nullptr) {
    return std::unexpected("missing " + key);
  }
  return std::string(static_cast<const char*>(value));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pg-version-info <file.exe>\n");
    return 2;
  }
  auto block = ReadVersionBlock(argv[1]);
  if (!block) {
    std::fprintf(stderr, "%s: %s\n", argv[1], block.error().c_str());
    return 1;
  }

  void* fixed = nullptr;
  UINT fixedLength = 0;
  if (VerQueryValueA(block->data(), "\\", &fixed, &fixedLength) && fixedLength >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    std::printf("FILEVERSION: %lu.%lu.%lu.%lu\n", static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
                static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
                static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
                static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
  }

  // The first language and code page the resource declares.
  void* translation = nullptr;
  UINT translationLength = 0;
  if (!VerQueryValueA(block->data(), "\\VarFileInfo\\Translation", &translation, &translationLength) ||
      translationLength < 2 * sizeof(WORD)) {
    std::fprintf(stderr, "%s: no translation in the version resource\n", argv[1]);
    return 1;
  }
  const auto* words = static_cast<const WORD*>(translation);
  std::array<char, 64> prefix{};
  std::snprintf(prefix.data(), prefix.size(), "\\StringFileInfo\\%04x%04x\\", words[0], words[1]);

  int status = 0;
  for (const char* name : {"FileDescription", "FileVersion", "InternalName", "LegalCopyright", "OriginalFilename",
                           "ProductName", "ProductVersion"}) {
    auto value = QueryString(*block, prefix.data() + std::string(name));
    if (value) {
      std::printf("%s: %s\n", name, value->c_str());
    } else {
      std::fprintf(stderr, "%s: %s\n", argv[1], value.error().c_str());
      status = 1;
    }
  }
  return status;
}
