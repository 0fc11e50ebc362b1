// The rules for file names that both programs apply, as DOS applied them, and the one place a
// name is classified: letter case is folded for ASCII letters only; a name is refused for what it
// holds or what it would stand for. Each program asks for the rules it applies and maps the class
// to its own answer: the unpacker to its messages, the DOS file services to error numbers, the
// repacker's list check to "Missing".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace format {

// 'A' to 'Z' as 'a' to 'z'; every other byte as it is.
constexpr char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
std::string FoldCase(std::string_view name);
// Each ASCII letter in the other case: the name differs from it where it holds a letter.
std::string SwapCase(std::string_view name);

// Whether the names are the same but for the letter case of ASCII letters, as DOS compares them.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The repacker's directory, written under this name and deleted at the end of a run.
inline constexpr char kWorkName[] = "$Kavlen2.tmp";
// The unpacker's list, written under this name and renamed to the list's once complete.
inline constexpr char kListWorkName[] = "$filelst.txt.new";

// What a name is, by the first rule it breaks, tested in this order.
enum class NameClass : std::uint8_t {
  kOrdinary,          // breaks none of the rules asked for
  kEmpty,             // ""
  kDotName,           // "." or "..": the directory itself or its parent
  kSlash,             // holds '/': a path on every host
  kBackslash,         // holds '\': a path on DOS and Windows
  kDriveColon,        // holds ':': a drive on DOS and Windows
  kArchiveName,       // the archive's own name, ignoring case
  kListName,          // the list's own name, ignoring case
  kWorkName,          // a work file of either program (kWorkName, kListWorkName, the new
                      // archive's and the backup's), ignoring case
  kWildcard,          // holds '*' or '?', which a DOS search matches and a DOS open refuses
  kListBreak,         // holds a CR or a code 26, where the list's reader ends a line or the list
  kControlCode,       // holds a code from 01h to 1Fh, which no DOS name can
  kWindowsCharacter,  // holds < > " or |
  kWindowsEnd,        // ends in a dot or a blank, which Windows drops
  kWindowsDevice,     // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, any case and extension
};

// A set of the rules to test, one bit for each class.
using NameRules = std::uint32_t;
constexpr NameRules Rule(NameClass c) { return NameRules{1} << static_cast<unsigned>(c); }
constexpr NameRules operator|(NameClass a, NameClass b) { return Rule(a) | Rule(b); }
constexpr NameRules operator|(NameRules a, NameClass b) { return a | Rule(b); }

// A name of an entry of the current directory: not empty, no '/'.
inline constexpr NameRules kBareNameRules = NameClass::kEmpty | NameClass::kSlash;
// What Windows would not keep as it is; the unpacker applies these where the host does.
inline constexpr NameRules kWindowsRules = NameClass::kWildcard | NameClass::kControlCode |
                                           NameClass::kWindowsCharacter | NameClass::kWindowsEnd |
                                           NameClass::kWindowsDevice;
// What names no file of the current directory for the repacker, whatever is there: a listed
// name that breaks one of these is "Missing" and is never opened, so that no file from outside
// the directory goes into an archive.
inline constexpr NameRules kListedFileRules = NameClass::kEmpty | NameClass::kDotName |
                                              NameClass::kSlash | NameClass::kBackslash |
                                              NameClass::kDriveColon;
// The same on a host that keeps Windows' names, where also a name that ends in a dot or a blank
// (which Windows drops, opening the file without them) or a device name (which opens the device)
// names none of this directory's files.
constexpr NameRules ListedFileRules(bool windowsNames) {
  return windowsNames ? kListedFileRules | NameClass::kWindowsEnd | NameClass::kWindowsDevice
                      : kListedFileRules;
}
// What the unpacker refuses to write on every host: nothing lands outside the current directory
// or over the archive, its list or a work file that either program overwrites or removes, and
// nothing the repacker could never find.
inline constexpr NameRules kMemberRules =
    NameClass::kEmpty | NameClass::kDotName | NameClass::kSlash | NameClass::kBackslash |
    NameClass::kDriveColon | NameClass::kArchiveName | NameClass::kListName | NameClass::kWorkName |
    NameClass::kWildcard | NameClass::kControlCode;

// The first of `rules`, in the order of NameClass, that `name` breaks; kOrdinary when none.
NameClass ClassifyName(std::string_view name, NameRules rules);

// Whether `name` breaks the one rule.
inline bool Breaks(std::string_view name, NameClass rule) {
  return ClassifyName(name, Rule(rule)) == rule;
}

}  // namespace format
