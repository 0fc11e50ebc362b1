#include "format/name_rules.h"

#include <algorithm>
#include <array>
#include <bit>

#include "format/archive_format.h"
#include "format/list_reader.h"

namespace format {
namespace {

// The rules a name breaks by holding a certain byte, and for each byte those it breaks: one look
// at each byte answers all of them, as every name of a list is classified in each pass.
constexpr NameRules kByteRules =
    NameClass::kSlash | NameClass::kBackslash | NameClass::kDriveColon | NameClass::kWildcard |
    NameClass::kListBreak | NameClass::kControlCode | NameClass::kWindowsCharacter;
constexpr std::array<NameRules, 256> kRulesOfByte = [] {
  std::array<NameRules, 256> rules{};
  for (unsigned c = 0x01; c <= 0x1F; ++c) rules[c] = Rule(NameClass::kControlCode);
  rules[kListCr] |= Rule(NameClass::kListBreak);
  rules[kListEof] |= Rule(NameClass::kListBreak);
  rules['/'] = Rule(NameClass::kSlash);
  rules['\\'] = Rule(NameClass::kBackslash);
  rules[':'] = Rule(NameClass::kDriveColon);
  rules['*'] = rules['?'] = Rule(NameClass::kWildcard);
  for (unsigned char c : {'<', '>', '"', '|'}) rules[c] = Rule(NameClass::kWindowsCharacter);
  return rules;
}();

constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};

bool IsWindowsDevice(std::string_view name) {
  // The part before the first dot, without the blanks Windows drops before it.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : kDevices)
    if (SameIgnoringCase(base, device)) return true;
  // Windows reserves COM1 to COM9 and LPT1 to LPT9, and with them the superscript two (FDh in
  // code page 437, the only superscript digit it has).
  const bool digit = base.size() == 4 && ((base[3] >= '1' && base[3] <= '9') || base[3] == '\xFD');
  if (!digit) return false;
  return SameIgnoringCase(base.substr(0, 3), "COM") || SameIgnoringCase(base.substr(0, 3), "LPT");
}

// The rules not told by a byte the name holds.
bool BreaksRule(std::string_view name, NameClass rule) {
  switch (rule) {
    case NameClass::kEmpty:
      return name.empty();
    case NameClass::kDotName:
      return name == "." || name == "..";
    case NameClass::kArchiveName:
      return SameIgnoringCase(name, kArchiveName);
    case NameClass::kListName:
      return SameIgnoringCase(name, kListName);
    case NameClass::kWorkName:
      return SameIgnoringCase(name, kWorkName) || SameIgnoringCase(name, kListWorkName) ||
             SameIgnoringCase(name, kNewArchiveName) || SameIgnoringCase(name, kArchiveBackupName);
    case NameClass::kWindowsEnd:
      return !name.empty() && (name.back() == '.' || name.back() == ' ');
    case NameClass::kWindowsDevice:
      return !name.empty() && IsWindowsDevice(name);
    default:
      return false;
  }
}

}  // namespace

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

std::string SwapCase(std::string_view name) {
  std::string swapped(name);
  for (char& c : swapped) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    else if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  }
  return swapped;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

NameClass ClassifyName(std::string_view name, NameRules rules) {
  // Every rule asked for that the name breaks; the first of them in the order of NameClass (bit
  // n is class n) is the answer. One look at the bytes answers every rule told by a byte.
  NameRules broken = 0;
  if ((rules & kByteRules) != 0) {
    for (char c : name) broken |= kRulesOfByte[static_cast<unsigned char>(c)];
    broken &= rules;
  }
  for (NameRules left = rules & ~kByteRules & ~Rule(NameClass::kOrdinary); left != 0;
       left &= left - 1) {
    const auto rule = static_cast<NameClass>(std::countr_zero(left));
    if (BreaksRule(name, rule)) broken |= Rule(rule);
  }
  return broken == 0 ? NameClass::kOrdinary : static_cast<NameClass>(std::countr_zero(broken));
}

}  // namespace format
