// Stack traces on Linux. The C++ runtime's throw entry point is wrapped so that
// each throw keeps the chain of calls at the throw point: by the time a catch
// block runs, the frames between the throw and the handler are gone, and the
// trace of a fault should show where it happened.

#include "platform/stack_trace_posix.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unwind.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <typeinfo>
#include <vector>

#include "core/format.hpp"
#include "platform/stack_trace.hpp"

#if defined(__GNUC__) && !defined(__clang__) && __has_include(<backtrace.h>)
#include <backtrace.h>  // GCC's libbacktrace: function names and source lines from the debug information
#define PG_HAVE_LIBBACKTRACE 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define PG_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PG_ASAN 1
#endif
#endif
#ifdef PG_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace programmer {
namespace {

constexpr int kMaxFrames = 64;

struct Frames {
  std::array<void*, kMaxFrames> pcs{};
  int count = 0;

  std::span<void* const> From(int skip) const {
    return skip < count ? std::span<void* const>(pcs.data() + skip, static_cast<std::size_t>(count - skip))
                        : std::span<void* const>();
  }
};

// The chain of calls at the latest throw on this thread.
struct ThrowRecord {
  Frames frames;
  const std::type_info* type = nullptr;
};
thread_local ThrowRecord lastThrow;

// The first backtrace() loads the unwinder; do that before a throw needs it
// (a std::bad_alloc may be thrown when memory is short).
[[maybe_unused]] const bool unwinderLoaded = [] {
  void* pc = nullptr;
  return backtrace(&pc, 1) >= 0;
}();

std::string Demangle(const char* symbol) {
  int status = 0;
  const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                    std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

// One frame of the trace: "<function>\n\t<where>\n".
std::string FrameText(const std::string& function, const std::string& where) {
  return function + "\n\t" + where + "\n";
}

// The module that holds pc and the offset into it, with the exported symbol
// there if there is one.
struct ModulePlace {
  std::string symbol;
  std::string where;
};

ModulePlace FindInModule(std::uintptr_t pc) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(pc), &info) == 0 || info.dli_fname == nullptr) {
    return {{}, "??"};
  }
  const auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
  return {info.dli_sname ? Demangle(info.dli_sname) : std::string(),
          Format("%s+0x%jx", info.dli_fname, static_cast<std::uintmax_t>(pc - base))};
}

#ifdef PG_HAVE_LIBBACKTRACE

backtrace_state* DebugInfo() {
  static backtrace_state* const state =
      backtrace_create_state(nullptr, /*threaded=*/1, [](void*, const char*, int) {}, nullptr);
  return state;
}

struct SourcePlace {
  std::string function;
  std::string where;
};

// The source frames at pc from the debug information, innermost first (an
// inlined call adds one); empty when it does not know pc.
std::vector<SourcePlace> FindInSource(std::uintptr_t pc) {
  std::vector<SourcePlace> places;
  if (DebugInfo() == nullptr) return places;
  backtrace_pcinfo(
      DebugInfo(), pc,
      [](void* data, std::uintptr_t, const char* file, int line, const char* function) {
        if (file != nullptr && function != nullptr) {
          static_cast<std::vector<SourcePlace>*>(data)->push_back({Demangle(function), Format("%s:%d", file, line)});
        }
        return 0;
      },
      [](void*, const char*, int) {}, &places);
  return places;
}

// The full name of the function that holds pc, from the symbol table
// (the debug information gives only the short name of a member function).
std::string SymbolAt(std::uintptr_t pc) {
  std::string symbol;
  if (DebugInfo() == nullptr) return symbol;
  backtrace_syminfo(
      DebugInfo(), pc,
      [](void* data, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t) {
        if (name != nullptr) *static_cast<std::string*>(data) = Demangle(name);
      },
      [](void*, const char*, int) {}, &symbol);
  return symbol;
}

std::string DescribeFrame(std::uintptr_t pc) {
  std::vector<SourcePlace> places = FindInSource(pc);
  const std::string symbol = SymbolAt(pc);
  if (places.empty()) {
    const ModulePlace module = FindInModule(pc);
    const std::string& name = !symbol.empty() ? symbol : module.symbol;
    return FrameText(name.empty() ? Format("0x%jx", static_cast<std::uintmax_t>(pc)) : name, module.where);
  }
  if (!symbol.empty()) places.back().function = symbol;  // the outermost frame is the real function
  std::string text;
  for (const SourcePlace& place : places) text += FrameText(place.function, place.where);
  return text;
}

#else

std::string DescribeFrame(std::uintptr_t pc) {
  const ModulePlace module = FindInModule(pc);
  return FrameText(module.symbol.empty() ? Format("0x%jx", static_cast<std::uintmax_t>(pc)) : module.symbol,
                   module.where);
}

#endif

std::string Describe(std::span<void* const> pcs) {
  std::string text;
  for (void* const pc : pcs) {
    // A return address points after its call; look up the call itself.
    text += DescribeFrame(reinterpret_cast<std::uintptr_t>(pc) - 1);
  }
  return text;
}

// The runtime's per-thread exception state, as the C++ runtime lays it out
// (the type is only declared in <cxxabi.h>).
struct ExceptionGlobals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

}  // namespace

void ThrowUnrecorded(void* object, std::type_info* type, void (*destructor)(void*)) {
  // The runtime's own steps: fill in the header in front of the object, hold
  // the one reference, count the exception as uncaught and unwind. The
  // header starts with its reference count; the unwinder's part of it sits
  // right before the object.
  void* const header = abi::__cxa_init_primary_exception(object, type, destructor);
  *static_cast<int*>(header) = 1;
  ++reinterpret_cast<ExceptionGlobals*>(abi::__cxa_get_globals())->uncaughtExceptions;
  auto* const unwind = static_cast<_Unwind_Exception*>(object) - 1;
#ifdef PG_ASAN
  __asan_handle_no_return();
#endif
  _Unwind_RaiseException(unwind);
  // No handler took it: terminate, as the runtime's throw does.
  abi::__cxa_begin_catch(unwind);
  std::terminate();
}

std::string CurrentStackTrace() {
  const std::type_info* const handled = abi::__cxa_current_exception_type();
  if (handled != nullptr && lastThrow.type != nullptr && *handled == *lastThrow.type) {
    return Describe(lastThrow.frames.From(1));  // from the function that threw
  }
  Frames here;
  here.count = backtrace(here.pcs.data(), kMaxFrames);
  return Describe(here.From(1));  // from the caller
}

}  // namespace programmer

namespace __cxxabiv1 {

// Records the chain of calls, then hands the exception to the runtime's own
// entry point (or the next wrapper, such as a sanitizer's).
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*)) {
  using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));
  static const auto next = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
  programmer::ThrowRecord& record = programmer::lastThrow;
  if (next == nullptr) {
    // Without the runtime's entry point there is no trace to keep; an older
    // record must not stand in for this throw.
    record.type = nullptr;
    programmer::ThrowUnrecorded(object, type, destructor);
  }

  record.frames.count = backtrace(record.frames.pcs.data(), programmer::kMaxFrames);
  record.type = type;
#ifdef PG_ASAN
  __asan_handle_no_return();  // the frames being unwound keep no stale poisoning
#endif
  next(object, type, destructor);
  __builtin_unreachable();
}

}  // namespace __cxxabiv1
