#include "child_process.hpp"

#include <windows.h>

#include "platform/win32_text.hpp"

namespace programmer::testing {

std::string BesideThisExecutable(const std::string& fileName) {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, length);
  dir.erase(dir.find_last_of(L"\\/") + 1);
  return WideToUtf8(dir) + fileName;
}

bool RunningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace programmer::testing
