#pragma once
// DLLs that are not among Windows' KnownDLLs (packaging/windows/known-dlls.txt)
// are loaded at the point of use, from the system folder only: a file of the
// same name beside the executable (a browser's Downloads folder) or in the
// current folder never runs inside the tool. Windows builds only.

#include <windows.h>

#include <string>

#include "core/result.hpp"

namespace programmer {

// Restricts the process's default DLL search to the system folder, for every
// later load, the system DLLs' own dependencies included. Called from
// Programmer.exe's first constructor (app/main_win32.cpp), before wmain.
void RestrictDllSearchToSystemFolder();

// A DLL from the system folder, kept loaded for the process's life.
class SystemLibrary {
 public:
  // The error names the DLL and the system's reason.
  static Result<SystemLibrary> Load(const wchar_t* name);

  // Points `function` at the named export; the error names the DLL and the export.
  template <typename F>
  Result<void> Bind(F& function, const char* export_name) const {
    const FARPROC address = GetProcAddress(module_, export_name);
    if (address == nullptr) return Fail(name_ + " has no function " + export_name);
    function = reinterpret_cast<F>(reinterpret_cast<void*>(address));
    return {};
  }

 private:
  SystemLibrary(HMODULE module, std::string name) : module_(module), name_(std::move(name)) {}
  HMODULE module_;
  std::string name_;
};

}  // namespace programmer
