// Programmer.exe: the command line comes as UTF-16 (wmain, linked with
// -municode), so that any file name reaches the front end, as UTF-8.

#include <string>
#include <vector>

#include "cli/frontend.hpp"
#include "platform/system_library_win32.hpp"
#include "platform/win32_text.hpp"

namespace {

// Before any other constructor can load a DLL (the stack protector's guard is
// seeded through the system's crypto provider, which loads its own DLLs):
// only the system folder, never the executable's own folder (a Downloads
// folder) or the current one. 101 is the first priority a program may ask
// for (GCC keeps 0-100 for itself), so this runs before every constructor of
// the program and of the libraries linked into it, the stack protector's
// included. Only these come before it: the loader, which maps the imported
// DLLs (KnownDLLs, from the system folder) and runs their initialisation;
// the C runtime's TLS callbacks and its own initialisers; and GCC's
// priority-0 constructor, which registers the unwind tables.
__attribute__((constructor(101))) void RestrictDllSearch() { programmer::RestrictDllSearchToSystemFolder(); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(programmer::WideToUtf8(argv[i]));
  return programmer::RunFrontEnd(args, programmer::RealPlatform());
}
