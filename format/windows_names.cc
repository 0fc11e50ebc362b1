#include "format/windows_names.h"

#include "format/names.h"

namespace format {
namespace {

bool IsDeviceName(std::string_view name) {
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

}  // namespace

const char* WindowsNameRefusal(std::string_view name) {
  if (name.empty()) return nullptr;
  for (char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x01 && code <= 0x1F) return "Windows allows no control codes in names";
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos)
      return "Windows allows none of < > \" | ? * in names";
  }
  if (name.back() == '.' || name.back() == ' ')
    return "Windows would drop the dot or blank at its end";
  if (IsDeviceName(name)) return "it is a device name on Windows";
  return nullptr;
}

}  // namespace format
