#pragma once
// UTF-8 <-> UTF-16, for the wide system interfaces (Windows file names,
// command lines, console output). The tool's own text is UTF-8 throughout.
//
// Neither direction fails and neither drops text: what cannot be converted
// becomes U+FFFD, one per invalid UTF-8 byte and one per unpaired surrogate,
// so that the rest of a name or a message still comes through and a bad
// input is visible where it was.

#include <cstddef>
#include <string>
#include <string_view>

namespace programmer {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when the
// bytes there are not valid UTF-8 (overlong forms, surrogates and values
// above U+10FFFF are invalid).
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& rune);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// The number of bytes at the end of text that start a UTF-8 sequence whose
// remaining bytes have not come yet (0 to 3), so that a writer that receives
// text in pieces can hold them back until the next piece.
std::size_t IncompleteUtf8Tail(std::string_view text);

}  // namespace programmer
