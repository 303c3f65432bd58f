#pragma once
// UTF-8 <-> UTF-16 for the wide Win32 functions. Windows builds only.

#include <string>
#include <string_view>

namespace programmer {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The system's message for a Win32 error code, without the trailing line end
// (FormatMessage); "Win32 error N" when the system has no text for it.
std::string SystemErrorText(unsigned long code);

}  // namespace programmer
