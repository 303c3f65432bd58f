#include "scratch_folder.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "platform/win32_text.hpp"

namespace programmer::testing {
namespace {

// The extended form reaches paths of any length; the test's own set-up must
// not depend on the code under test.
std::wstring Extended(const std::string& path) { return L"\\\\?\\" + Utf8ToWide(path); }

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring inner = folder + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(inner);
      } else {
        DeleteFileW(inner.c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& name) {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH] = {};
  const DWORD length = GetTempPathW(MAX_PATH, temp);
  std::string base = WideToUtf8(std::wstring(temp, length));
  if (!base.empty() && base.back() == '\\') base.pop_back();
  top_ = base + "\\pg-names-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
  made_ = CreateDirectoryW(Extended(top_).c_str(), nullptr) != FALSE;
  path_ = top_;
  for (std::size_t start = 0; made_ && start <= name.size();) {
    const std::size_t end = std::min(name.find('\\', start), name.size());
    path_ += "\\" + name.substr(start, end - start);
    made_ = CreateDirectoryW(Extended(path_).c_str(), nullptr) != FALSE;
    start = end + 1;
  }
}

ScratchFolder::~ScratchFolder() {
  if (!top_.empty()) RemoveTree(Extended(top_));
}

std::string ScratchFolder::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  const std::string file = path_ + "\\" + name;
  const HANDLE handle =
      CreateFileW(Extended(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  DWORD written = 0;
  const bool ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(handle);
  return ok ? file : std::string();
}

std::string LongName(std::size_t length, char first) {
  std::string name;
  for (std::size_t i = 0; i < length; ++i) name += static_cast<char>(i == 0 ? first : '0' + i % 10);
  return name;
}

}  // namespace programmer::testing
