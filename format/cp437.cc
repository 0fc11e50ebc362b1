/*
 * Translates between code page 437 bytes and UTF-8, and folds letter case in UTF-8 text. One table
 * serves both directions: indexing it by code gives the text, and searching its upper half for a
 * prefix gives the code back. Names take glyphs from 80h on only, while the screen lookup uses the
 * whole table, so a byte below 20h comes out differently in the two. Folding needs no table: it
 * decodes a character to its UTF-16 unit, changes that and encodes it again.
 */
#include "format/cp437.h"

#include <algorithm>
#include <array>

namespace format {
namespace {

// Code page 437 as the PC's character generator draws it: the graphic glyphs for 01h to 1Fh and
// 7Fh, so that no code ever reaches the terminal as a control byte. 00h and 20h are blank.
// Eight codes a row, each row marked with its first code.
// clang-format off
constexpr std::array<std::string_view, 256> kGlyphs = {
    " ", "\xE2\x98\xBA", "\xE2\x98\xBB", "\xE2\x99\xA5", "\xE2\x99\xA6", "\xE2\x99\xA3", "\xE2\x99\xA0", "\xE2\x80\xA2",  // 00
    "\xE2\x97\x98", "\xE2\x97\x8B", "\xE2\x97\x99", "\xE2\x99\x82", "\xE2\x99\x80", "\xE2\x99\xAA", "\xE2\x99\xAB", "\xE2\x98\xBC",  // 08
    "\xE2\x96\xBA", "\xE2\x97\x84", "\xE2\x86\x95", "\xE2\x80\xBC", "\xC2\xB6", "\xC2\xA7", "\xE2\x96\xAC", "\xE2\x86\xA8",  // 10
    "\xE2\x86\x91", "\xE2\x86\x93", "\xE2\x86\x92", "\xE2\x86\x90", "\xE2\x88\x9F", "\xE2\x86\x94", "\xE2\x96\xB2", "\xE2\x96\xBC",  // 18
    " ", "!", "\"", "#", "$", "%", "&", "'",  // 20
    "(", ")", "*", "+", ",", "-", ".", "/",  // 28
    "0", "1", "2", "3", "4", "5", "6", "7",  // 30
    "8", "9", ":", ";", "<", "=", ">", "?",  // 38
    "@", "A", "B", "C", "D", "E", "F", "G",  // 40
    "H", "I", "J", "K", "L", "M", "N", "O",  // 48
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 50
    "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 58
    "`", "a", "b", "c", "d", "e", "f", "g",  // 60
    "h", "i", "j", "k", "l", "m", "n", "o",  // 68
    "p", "q", "r", "s", "t", "u", "v", "w",  // 70
    "x", "y", "z", "{", "|", "}", "~", "\xE2\x8C\x82",  // 78
    "\xC3\x87", "\xC3\xBC", "\xC3\xA9", "\xC3\xA2", "\xC3\xA4", "\xC3\xA0", "\xC3\xA5", "\xC3\xA7",  // 80
    "\xC3\xAA", "\xC3\xAB", "\xC3\xA8", "\xC3\xAF", "\xC3\xAE", "\xC3\xAC", "\xC3\x84", "\xC3\x85",  // 88
    "\xC3\x89", "\xC3\xA6", "\xC3\x86", "\xC3\xB4", "\xC3\xB6", "\xC3\xB2", "\xC3\xBB", "\xC3\xB9",  // 90
    "\xC3\xBF", "\xC3\x96", "\xC3\x9C", "\xC2\xA2", "\xC2\xA3", "\xC2\xA5", "\xE2\x82\xA7", "\xC6\x92",  // 98
    "\xC3\xA1", "\xC3\xAD", "\xC3\xB3", "\xC3\xBA", "\xC3\xB1", "\xC3\x91", "\xC2\xAA", "\xC2\xBA",  // A0
    "\xC2\xBF", "\xE2\x8C\x90", "\xC2\xAC", "\xC2\xBD", "\xC2\xBC", "\xC2\xA1", "\xC2\xAB", "\xC2\xBB",  // A8
    "\xE2\x96\x91", "\xE2\x96\x92", "\xE2\x96\x93", "\xE2\x94\x82", "\xE2\x94\xA4", "\xE2\x95\xA1", "\xE2\x95\xA2", "\xE2\x95\x96",  // B0
    "\xE2\x95\x95", "\xE2\x95\xA3", "\xE2\x95\x91", "\xE2\x95\x97", "\xE2\x95\x9D", "\xE2\x95\x9C", "\xE2\x95\x9B", "\xE2\x94\x90",  // B8
    "\xE2\x94\x94", "\xE2\x94\xB4", "\xE2\x94\xAC", "\xE2\x94\x9C", "\xE2\x94\x80", "\xE2\x94\xBC", "\xE2\x95\x9E", "\xE2\x95\x9F",  // C0
    "\xE2\x95\x9A", "\xE2\x95\x94", "\xE2\x95\xA9", "\xE2\x95\xA6", "\xE2\x95\xA0", "\xE2\x95\x90", "\xE2\x95\xAC", "\xE2\x95\xA7",  // C8
    "\xE2\x95\xA8", "\xE2\x95\xA4", "\xE2\x95\xA5", "\xE2\x95\x99", "\xE2\x95\x98", "\xE2\x95\x92", "\xE2\x95\x93", "\xE2\x95\xAB",  // D0
    "\xE2\x95\xAA", "\xE2\x94\x98", "\xE2\x94\x8C", "\xE2\x96\x88", "\xE2\x96\x84", "\xE2\x96\x8C", "\xE2\x96\x90", "\xE2\x96\x80",  // D8
    "\xCE\xB1", "\xC3\x9F", "\xCE\x93", "\xCF\x80", "\xCE\xA3", "\xCF\x83", "\xC2\xB5", "\xCF\x84",  // E0
    "\xCE\xA6", "\xCE\x98", "\xCE\xA9", "\xCE\xB4", "\xE2\x88\x9E", "\xCF\x86", "\xCE\xB5", "\xE2\x88\xA9",  // E8
    "\xE2\x89\xA1", "\xC2\xB1", "\xE2\x89\xA5", "\xE2\x89\xA4", "\xE2\x8C\xA0", "\xE2\x8C\xA1", "\xC3\xB7", "\xE2\x89\x88",  // F0
    "\xC2\xB0", "\xE2\x88\x99", "\xC2\xB7", "\xE2\x88\x9A", "\xE2\x81\xBF", "\xC2\xB2", "\xE2\x96\xA0", "\xC2\xA0",  // F8
};
// clang-format on

}  // namespace

char16_t TakeUtf8(std::string_view& bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  // The lead byte's high bits give the length: E2h >> 4 is 0Eh, so three bytes. Bytes 80h to BFh
  // and F0h and above fall through to 1, which the next test tells from ASCII.
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x06 ? 2
                             : (lead >> 4) == 0x0E ? 3
                                                   : 1;
  // Only one byte is taken, so decoding resumes at the very next one and a loop over the text
  // still advances.
  if (length > bytes.size() || (length == 1 && lead >= 0x80)) {
    bytes.remove_prefix(1);
    return u'\uFFFD';
  }
  // The lead keeps its payload bits and each further byte adds six: E2 98 BA gives 2, then 98h,
  // then 263Ah.
  char32_t unit = length == 1 ? lead : length == 2 ? (lead & 0x1F) : (lead & 0x0F);
  for (std::size_t i = 1; i < length; ++i)
    unit = unit << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  bytes.remove_prefix(length);
  // Three bytes carry at most 4 + 6 + 6 = 16 bits, so the cast loses nothing.
  return static_cast<char16_t>(unit);
}

std::string_view Cp437ToUtf8(std::uint8_t code) { return kGlyphs[code]; }

// No zero byte is put behind the text, so the returned length alone marks its end. A 12-byte name
// may need 36 bytes of room.
std::size_t NameToUtf8(std::string_view name, char* out, bool& ascii) {
  // Most names are ASCII, the same in both: each open of a listed file spells one.
  ascii = std::all_of(name.begin(), name.end(),
                      [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
  if (ascii) return name.copy(out, name.size());
  std::size_t length = 0;
  for (char c : name) {
    const auto code = static_cast<std::uint8_t>(c);
    // Codes below 80h bypass the table, whose entries there are pictures: 0Ah would become E2 97
    // 99 and not come back as 0Ah.
    if (code < 0x80)
      out[length++] = c;
    else
      length += kGlyphs[code].copy(out + length, kUtf8PerCode);
  }
  return length;
}

std::string NameToUtf8(std::string_view name) {
  std::size_t size = 0;
  for (char c : name) {
    const auto code = static_cast<std::uint8_t>(c);
    // Must count by the same rule as the writing overload, which fills exactly this many bytes:
    // 8Eh followed by "A" takes 2 + 1 = 3.
    size += code < 0x80 ? 1 : kGlyphs[code].size();
  }
  std::string text(size, '\0');  // a short name's in the string itself
  bool ascii = false;
  NameToUtf8(name, text.data(), ascii);
  return text;
}

bool NameFromUtf8(std::string_view text, std::string& name) {
  std::string bytes;
  // Each character yields one byte, so the result is never longer than the text.
  bytes.reserve(text.size());
  while (!text.empty()) {
    const auto lead = static_cast<std::uint8_t>(text.front());
    if (lead < 0x80) {
      bytes.push_back(text.front());
      text.remove_prefix(1);
      continue;
    }
    // The glyphs of 80h to FFh are two or three bytes long; none is a prefix of another.
    int code = 0x80;
    while (code < 256 && !text.starts_with(kGlyphs[code])) ++code;
    // No glyph from 80h on matches. The pictures of 01h to 1Fh end here too, since the search
    // starts above them.
    if (code == 256) return false;
    bytes.push_back(static_cast<char>(code));
    text.remove_prefix(kGlyphs[code].size());
  }
  // Assigned only once the whole text has been converted, which keeps the caller's name intact on
  // failure.
  name = std::move(bytes);
  return true;
}

namespace {

// The small letter of a capital of ASCII, Latin-1 or Greek; anything else as it is.
char16_t Small(char16_t c) {
  // In these ranges a small letter lies 32 above its capital: C4h gives E4h, 393h gives 3B3h. D7h
  // is the multiplication sign and 3A2h is unassigned, so both are left out.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
      (c >= 0x391 && c <= 0x3A9 && c != 0x3A2))
    return static_cast<char16_t>(c + 32);
  return c;
}

bool IsSmallWithCapital(char16_t c) {
  // F7h is the division sign; B5h, the micro sign, has the Greek capital Mu. DFh (sharp s) lies
  // below the range and does not count.
  return (c >= 0xE0 && c <= 0xFF && c != 0xF7) || c == 0xB5 || (c >= 0x3B1 && c <= 0x3C9);
}

void PutUtf8(char16_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // For 3B3h the two bytes are C0h | 0Eh = CEh and 80h | 33h = B3h.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string FoldTextCase(std::string_view text, bool* beyondAscii) {
  std::string folded;
  folded.reserve(text.size());
  // Set before the loop, so that empty text also gives a definite answer.
  if (beyondAscii != nullptr) *beyondAscii = false;
  while (!text.empty()) {
    // Kept because decoding moves the front of the text, and the original bytes are needed below.
    const std::string_view before = text;
    const char16_t c = TakeUtf8(text);
    // U+FFFD can also stand in the text itself, as EF BF BD; only without those bytes does it mean
    // that decoding failed.
    if (c == 0xFFFD && !before.starts_with("\xEF\xBF\xBD")) {
      // The difference of the two lengths is what was taken, and it is copied unchanged.
      folded.append(before.substr(0, before.size() - text.size()));
      continue;
    }
    // Either case of a letter counts: a capital because folding changes it, a small one by its
    // range. Once set, the flag stays set for the rest of the text.
    if (c >= 0x80 && beyondAscii != nullptr && (Small(c) != c || IsSmallWithCapital(c)))
      *beyondAscii = true;
    PutUtf8(Small(c), folded);
  }
  return folded;
}

}  // namespace format
