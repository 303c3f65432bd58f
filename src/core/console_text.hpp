#pragma once
// Console output on a system whose console takes UTF-16 text: the tool
// writes UTF-8 in pieces of any size, the console gets whole characters.

#include <string>
#include <string_view>

#include "core/utf16.hpp"

namespace programmer {

class ConsoleText {
 public:
  // The UTF-16 text of the bytes received so far that form whole characters;
  // a sequence cut off at the end of bytes is held back for the next call.
  std::u16string Take(std::string_view bytes);

 private:
  std::string pending_;
};

}  // namespace programmer
