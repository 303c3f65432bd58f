/*
 * Joins new bytes to those held back, converts the whole characters and keeps a cut-off tail
 * pending.
 */
#include "core/console_text.hpp"

namespace programmer {

std::u16string ConsoleText::Take(std::string_view bytes) {
  pending_.append(bytes);
  const std::size_t whole = pending_.size() - IncompleteUtf8Tail(pending_);
  std::u16string text = Utf8ToUtf16(std::string_view(pending_).substr(0, whole));
  pending_.erase(0, whole);
  return text;
}

}  // namespace programmer
