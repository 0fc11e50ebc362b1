// Characters of the PC's text screen, as UTF-8 for the host's terminal, and file names in code
// page 437 as the PC's characters in UTF-8.
#pragma once

#include <cstddef>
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

// A name's bytes as the PC showed them, in UTF-8, and back: 00h to 7Fh stand for themselves,
// 80h to FFh for their characters in code page 437 ("\xC3\x84" for 8Eh). Lossless for every
// byte string; NameFromUtf8 fails (false, `name` untouched) on text that is no UTF-8 or holds a
// character outside the code page.
std::string NameToUtf8(std::string_view name);
bool NameFromUtf8(std::string_view text, std::string& name);

// NameToUtf8 into `out`, which has room for kUtf8PerCode bytes for each byte of the name (no
// glyph takes more); returns the length written. The name's bytes as they are when they are all
// ASCII, which `ascii` tells.
inline constexpr std::size_t kUtf8PerCode = 3;
std::size_t NameToUtf8(std::string_view name, char* out, bool& ascii);

// UTF-8 text with the capitals of Latin-1 and Greek (and ASCII) as small letters, as a file
// system that shows its names folded shows them ("ßΓΣ.PAL" as "ßγσ.pal"); bytes that are no
// UTF-8 stay as they are. `beyondAscii` tells whether a letter outside ASCII has another case.
std::string FoldTextCase(std::string_view text, bool* beyondAscii = nullptr);

}  // namespace format
