/*
 * Answers which directory entry a bare name means from a map of ASCII-folded names to the
 * spellings present. The first Resolve fills the map, Added and Removed edit it, and Reset makes
 * the next Resolve read the directory again.
 */
#include "format/bare_name.h"

#include <dirent.h>

#include <algorithm>

namespace format {

std::string FoldCase(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return folded;
}

void NameIndex::Load() {
  // Set before opendir, so that an unreadable directory is tried once, not again for every name.
  loaded_ = true;
  byFolded_.clear();
  DIR* dir = opendir(".");
  if (dir == nullptr) return;  // an unreadable directory: only exact names will match
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    byFolded_[FoldCase(name)].push_back(std::move(name));
  }
  closedir(dir);
}

std::string NameIndex::Resolve(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  if (!loaded_) Load();
  auto it = byFolded_.find(FoldCase(name));
  if (it == byFolded_.end()) return name;
  const std::vector<std::string>& spellings = it->second;
  // With "A.DAT" and "a.dat" present, "A.dat" could mean either, so it comes back as asked.
  if (spellings.size() != 1 || std::find(spellings.begin(), spellings.end(), name) != spellings.end())
    return name;
  return spellings.front();
}

void NameIndex::Added(const std::string& name) {
  // Before the first load there is nothing to update: Load will read the entry from the directory.
  if (!loaded_ || name.find('/') != std::string::npos) return;
  auto& spellings = byFolded_[FoldCase(name)];
  if (std::find(spellings.begin(), spellings.end(), name) == spellings.end())
    spellings.push_back(name);
}

void NameIndex::Removed(const std::string& name) {
  if (!loaded_) return;
  auto it = byFolded_.find(FoldCase(name));
  if (it == byFolded_.end()) return;
  std::erase(it->second, name);
  if (it->second.empty()) byFolded_.erase(it);
}

void NameIndex::Reset() {
  loaded_ = false;
  byFolded_.clear();
}

NameIndex& CurrentDirectoryNames() {
  static NameIndex index;
  return index;
}

}  // namespace format
