#include "format/names.h"

#include <algorithm>

namespace format {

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

bool IsBareName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos;
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

}  // namespace format
