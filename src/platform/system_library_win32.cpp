// Run-time loading of system DLLs from the system folder only.

#include "platform/system_library_win32.hpp"

#include "platform/win32_text.hpp"

namespace programmer {

void RestrictDllSearchToSystemFolder() {
  // Present since Windows 8, and the manifest asks for Windows 10 or 11.
  // Should it fail, SystemLibrary::Load still names the system folder itself.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

Result<SystemLibrary> SystemLibrary::Load(const wchar_t* name) {
  const HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    const DWORD code = GetLastError();
    return Fail(WideToUtf8(name) + " cannot be loaded from the system folder: " + SystemErrorText(code));
  }
  return SystemLibrary(module, WideToUtf8(name));
}

}  // namespace programmer
