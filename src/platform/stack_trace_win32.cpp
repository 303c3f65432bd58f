// The running thread's chain of calls on Windows: return addresses from
// CaptureStackBackTrace, each with its module and offset, and a symbol name
// where the debug helper library finds one. dbghelp.dll is not a KnownDLL:
// it is loaded at the first trace, from the system folder only, and a trace
// without it has no symbol names.

#include <windows.h>
// windows.h first: dbghelp.h needs its types.
#include <dbghelp.h>

#include <array>
#include <cstdint>

#include "core/format.hpp"
#include "platform/stack_trace.hpp"
#include "platform/system_library_win32.hpp"
#include "platform/win32_text.hpp"

namespace programmer {
namespace {

std::string ModuleName(const void* address, std::uintptr_t& base) {
  HMODULE module = nullptr;
  base = 0;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  base = reinterpret_cast<std::uintptr_t>(module);
  std::array<wchar_t, MAX_PATH> path{};
  const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  std::wstring_view name(path.data(), length);
  if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
  return WideToUtf8(name);
}

struct DbgHelp {
  decltype(&SymInitialize) initialize = nullptr;
  decltype(&SymFromAddr) from_address = nullptr;
};

// The debug helper with its symbol engine set up, or empty calls.
DbgHelp LoadDbgHelp() {
  const auto library = SystemLibrary::Load(L"dbghelp.dll");
  if (!library) return {};
  DbgHelp calls;
  if (!library->Bind(calls.initialize, "SymInitialize") || !library->Bind(calls.from_address, "SymFromAddr")) return {};
  if (!calls.initialize(GetCurrentProcess(), nullptr, TRUE)) return {};
  return calls;
}

// The symbol at the address, or empty. The symbol engine is set up once.
std::string SymbolName(const void* address) {
  static const DbgHelp calls = LoadDbgHelp();
  if (calls.from_address == nullptr) return {};
  constexpr std::size_t kMaxName = 255;
  alignas(SYMBOL_INFO) std::array<char, sizeof(SYMBOL_INFO) + kMaxName> storage{};
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage.data());
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = kMaxName;
  DWORD64 displacement = 0;
  if (!calls.from_address(GetCurrentProcess(), reinterpret_cast<DWORD64>(address), &displacement, symbol)) return {};
  return Format("%s+0x%llx", symbol->Name, static_cast<unsigned long long>(displacement));
}

}  // namespace

std::string CurrentStackTrace() {
  std::array<void*, 62> frames{};
  // Frame 0 is this function itself.
  const USHORT count = CaptureStackBackTrace(1, static_cast<DWORD>(frames.size()), frames.data(), nullptr);
  std::string text;
  for (USHORT i = 0; i < count; ++i) {
    const void* address = frames[i];
    if (address == nullptr) break;  // the walk has left the thread's own frames
    std::uintptr_t base = 0;
    const std::string module = ModuleName(address, base);
    const std::string symbol = SymbolName(address);
    text += Format("#%u 0x%016llx", static_cast<unsigned>(i),
                   static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    if (!module.empty()) {
      text += Format(" %s+0x%llx", module.c_str(),
                     static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address) - base));
    }
    if (!symbol.empty()) text += " " + symbol;
    text += '\n';
  }
  return text;
}

}  // namespace programmer
