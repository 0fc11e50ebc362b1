// Characters of the PC's text screen, as UTF-8 for the host's terminal, and file names in code
// page 437 as a UTF-16 host spells them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace format {

// The UTF-8 text of the glyph that code page 437 shows for `code`; 00h and 20h give a blank.
std::string_view Cp437ToUtf8(std::uint8_t code);

// Takes one character of UTF-8 from the front of `bytes`, which must not be empty, as its
// UTF-16 unit: the glyphs of the table are all in the Basic Multilingual Plane. A byte that
// begins no character of one to three bytes, or one cut short, is taken alone and gives U+FFFD.
char16_t TakeUtf8(std::string_view& bytes);

// A name's bytes as UTF-16 and back, one code unit per byte: 00h to 7Fh stand for themselves,
// 80h to FFh for the characters of code page 437 (8Eh is U+00C4). Lossless for every byte
// string; a UTF-16 unit outside the code page comes back as '?'.
std::u16string NameToUtf16(std::string_view name);
std::string NameFromUtf16(std::u16string_view name);

}  // namespace format
