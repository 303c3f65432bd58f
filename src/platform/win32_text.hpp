#pragma once
// UTF-8 <-> UTF-16 for the wide Win32 functions, and the system's error
// texts. Windows builds only.

#include <string>
#include <string_view>

namespace programmer {

// Conversions as in core/utf16.hpp: what cannot be converted becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The system's message for a Win32 error code, in English where the system
// has it, without the trailing line end (FormatMessageW); "Win32 error N"
// when the system has no text for it.
std::string SystemErrorText(unsigned long code);

}  // namespace programmer
