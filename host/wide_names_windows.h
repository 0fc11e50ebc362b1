// Names between the UTF-8 of the programs and the UTF-16 of the Win32 calls, for the Windows
// twins alone.
#pragma once

#include <windows.h>

#include <string>

namespace host {

// UTF-8 to the UTF-16 of the Win32 calls and back; what is no UTF-8 gives U+FFFD, a name no
// file can have.
inline std::wstring Wide(const std::string& name) {
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, name.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), size, wide.data(), units);
  return wide;
}

// A name, up to its first zero byte, in UTF-16 as Wide spells it: on the stack for any name the
// calls take without a long-path prefix, so that an open costs no allocation; on the heap beyond.
class WideName {
 public:
  explicit WideName(const char* name) {
    if (MultiByteToWideChar(CP_UTF8, 0, name, -1, small_, kSmall) > 0) return;
    small_[0] = L'\0';
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;
    const int units = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    large_.assign(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, name, -1, large_.data(), units);
  }
  const wchar_t* c_str() const { return large_.empty() ? small_ : large_.c_str(); }

 private:
  static constexpr int kSmall = MAX_PATH;
  wchar_t small_[kSmall];
  std::wstring large_;  // with its zero unit
};

inline std::string Narrow(const wchar_t* name) {
  const int units = static_cast<int>(wcslen(name));
  if (units == 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, name, units, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name, units, text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace host
