// File reading on Windows: the UTF-8 path becomes UTF-16 for CreateFileW, so
// that any file name opens whatever the ANSI code page.

#include <windows.h>

#include <string>

#include "platform/read_file.hpp"
#include "platform/win32_text.hpp"

namespace programmer {
namespace {

unexpected<Error> FileError(const char* step, const std::string& path, DWORD error) {
  return Fail(std::string(step) + " " + path + ": " + SystemErrorText(error));
}

// Others may go on reading, writing or renaming the file meanwhile, as the C
// runtime's fopen allows.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A path of MAX_PATH (260) characters or more opens through the classic
// interface only where long paths are switched on system-wide (a registry
// setting, on top of the manifest's longPathAware), so such a path is opened
// in its extended "\\?\" form, which has no such limit. That form skips the
// system's clean-up of the path ("/" to "\", "." and ".." parts), so the path
// is made absolute and cleaned by GetFullPathNameW first. Shorter paths, and
// paths already in the "\\?\" or "\\.\" form (a pipe, a device), open as
// given.
std::wstring OpenablePath(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  if (full.size() < MAX_PATH || full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return path;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  return L"\\\\?\\" + full;
}

}  // namespace

Result<FileReader> FileReader::Open(const std::string& path) {
  const HANDLE opened = CreateFileW(OpenablePath(Utf8ToWide(path)).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return FileError("open", path, GetLastError());
  return FileReader(path, reinterpret_cast<std::intptr_t>(opened));
}

Result<std::size_t> FileReader::Read(std::span<std::uint8_t> into) {
  // ReadFile counts in DWORD; a larger buffer is filled in part.
  const DWORD chunk = into.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(into.size());
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), into.data(), chunk, &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer has closed its end ends this way.
    if (error == ERROR_BROKEN_PIPE) return 0;
    return FileError("read", path_, error);
  }
  return static_cast<std::size_t>(got);
}

FileReader::~FileReader() {
  if (handle_ != kClosed) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace programmer
