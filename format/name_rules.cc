#include "format/name_rules.h"

#include <algorithm>

#include "format/archive_format.h"
#include "format/list_reader.h"

namespace format {
namespace {

constexpr char kListBreakBytes[] = {static_cast<char>(kListCr), static_cast<char>(kListEof)};
constexpr std::string_view kListBreaks(kListBreakBytes, 2);

bool Holds(std::string_view name, std::string_view any) {
  return name.find_first_of(any) != std::string_view::npos;
}

bool HoldsControlCode(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c >= 0x01 && c <= 0x1F; });
}

bool IsWindowsDevice(std::string_view name) {
  // The part before the first dot, without the blanks Windows drops before it.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (SameIgnoringCase(base, device)) return true;
  // Windows reserves COM1 to COM9 and LPT1 to LPT9, and with them the superscript two (FDh in
  // code page 437, the only superscript digit it has).
  const bool digit = base.size() == 4 && ((base[3] >= '1' && base[3] <= '9') || base[3] == '\xFD');
  if (!digit) return false;
  return SameIgnoringCase(base.substr(0, 3), "COM") || SameIgnoringCase(base.substr(0, 3), "LPT");
}

bool BreaksRule(std::string_view name, NameClass rule) {
  switch (rule) {
    case NameClass::kOrdinary: return false;
    case NameClass::kEmpty: return name.empty();
    case NameClass::kDotName: return name == "." || name == "..";
    case NameClass::kSlash: return Holds(name, "/");
    case NameClass::kBackslash: return Holds(name, "\\");
    case NameClass::kDriveColon: return Holds(name, ":");
    case NameClass::kArchiveName: return SameIgnoringCase(name, kArchiveName);
    case NameClass::kListName: return SameIgnoringCase(name, kListName);
    case NameClass::kWorkName: return SameIgnoringCase(name, kWorkName);
    case NameClass::kWildcard: return Holds(name, "*?");
    case NameClass::kListBreak: return Holds(name, kListBreaks);
    case NameClass::kControlCode: return HoldsControlCode(name);
    case NameClass::kWindowsCharacter: return Holds(name, "<>\"|");
    case NameClass::kWindowsEnd: return !name.empty() && (name.back() == '.' || name.back() == ' ');
    case NameClass::kWindowsDevice: return !name.empty() && IsWindowsDevice(name);
  }
  return false;
}

constexpr NameClass kLastClass = NameClass::kWindowsDevice;

}  // namespace

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

std::string SwapCase(std::string_view name) {
  std::string swapped(name);
  for (char& c : swapped) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return swapped;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

NameClass ClassifyName(std::string_view name, NameRules rules) {
  for (unsigned c = 1; c <= static_cast<unsigned>(kLastClass); ++c) {
    const auto rule = static_cast<NameClass>(c);
    if ((rules & Rule(rule)) != 0 && BreaksRule(name, rule)) return rule;
  }
  return NameClass::kOrdinary;
}

}  // namespace format
