// Programmer.exe: the command line comes as UTF-16 (wmain, linked with
// -municode), so that any file name reaches the front end, as UTF-8.

#include <string>
#include <vector>

#include "cli/frontend.hpp"
#include "platform/win32_text.hpp"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(programmer::WideToUtf8(argv[i]));
  return programmer::RunFrontEnd(args, programmer::RealPlatform());
}
