// The rules for file names that both programs apply, as DOS applied them: letter case is folded
// for ASCII letters only, a bare name has no directory part, and '*' and '?' are wildcards.
#pragma once

#include <string>
#include <string_view>

namespace format {

// 'A' to 'Z' as 'a' to 'z'; every other byte as it is.
constexpr char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
std::string FoldCase(std::string_view name);

// Whether the names are the same but for the letter case of ASCII letters, as DOS compares them.
bool SameIgnoringCase(std::string_view a, std::string_view b);

// A name of an entry of the current directory: not empty, no directory part.
bool IsBareName(std::string_view name);

// Whether the name holds a directory or drive part ('/', '\\' or ':'): it would name a file
// outside the current directory, or one of another drive.
bool HasPathPart(std::string_view name);

// Whether the name holds a wildcard, which a DOS search matches and a DOS open refuses.
bool HasWildcards(std::string_view name);

}  // namespace format
