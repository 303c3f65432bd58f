#include "platform/win32_text.hpp"

#include <windows.h>

#include "core/format.hpp"
#include "core/utf16.hpp"

namespace programmer {

// wchar_t is UTF-16 on Windows: the portable conversion serves the wide API,
// with the same replacement of what cannot be converted.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring Utf8ToWide(std::string_view text) {
  const std::u16string wide = Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

std::string WideToUtf8(std::wstring_view text) {
  const std::u16string wide(text.begin(), text.end());
  return Utf16ToUtf8(wide);
}

namespace {

std::wstring FormatSystemMessage(unsigned long code, DWORD language) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      language, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

}  // namespace

std::string SystemErrorText(unsigned long code) {
  // English where the system has it, like the rest of the tool's texts; the
  // system's own language otherwise.
  std::wstring text = FormatSystemMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = FormatSystemMessage(code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
  // System messages end with "\r\n"; the error is one line.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return Format("Win32 error %lu", code);
  return WideToUtf8(text);
}

}  // namespace programmer
