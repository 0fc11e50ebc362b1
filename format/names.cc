/*
 * Stateless byte tests on names; letter case is folded by the header's one-character FoldCase.
 */
#include "format/names.h"

#include <algorithm>

namespace format {

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal takes no end for `b` and would read past a shorter
  // one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return FoldCase(x) == FoldCase(y);
         });
}

bool IsBareName(std::string_view name) {
  // Only '/' counts here: "A:\X" is bare, yet HasPathPart is true for it.
  return !name.empty() && name.find('/') == std::string_view::npos;
}

bool HasPathPart(std::string_view name) {
  return name.find_first_of("/\\:") != std::string_view::npos;
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

}  // namespace format
