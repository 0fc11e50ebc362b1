#include "files/name_index.h"

#include <algorithm>

#include "format/name_rules.h"
#include "host/files.h"

namespace files {
namespace {

// FNV-1a over the folded name; never 0, which marks a free slot.
std::uint32_t FoldedHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) hash = (hash ^ static_cast<std::uint8_t>(format::FoldCase(c))) * 16777619u;
  return hash == 0 ? 1 : hash;
}

// An unreadable directory lists nothing: only exact names will match.
template <typename Visit>
void ForEachEntry(Visit visit) {
  host::ListDirectory(".", [&](const std::string& name) {
    visit(std::string_view(name));
    return true;
  });
}

// Only a name of an entry of this directory has case variants here.
bool IsBare(const std::string& name) {
  return format::ClassifyName(name, format::kBareNameRules) == format::NameClass::kOrdinary;
}

}  // namespace

bool NameIndex::MayHave(std::uint32_t hash) const {
  if (filter_.empty()) return false;
  const std::size_t mask = filter_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (filter_[i] == hash) return true;
    if (filter_[i] == 0) return false;
  }
}

void NameIndex::Insert(std::uint32_t hash) {
  if (MayHave(hash)) return;
  if (4 * (filled_ + 1) > 3 * filter_.size()) {
    std::vector<std::uint32_t> old;
    old.swap(filter_);
    filter_.assign(std::max<std::size_t>(1024, 2 * old.size()), 0);
    filled_ = 0;
    for (std::uint32_t h : old)
      if (h != 0) Insert(h);
  }
  const std::size_t mask = filter_.size() - 1;
  std::size_t i = hash & mask;
  while (filter_[i] != 0) i = (i + 1) & mask;
  filter_[i] = hash;
  ++filled_;
}

void NameIndex::Load() {
  loaded_ = true;
  ForEachEntry([this](std::string_view name) { Insert(FoldedHash(name)); });
}

void NameIndex::LoadSpellings() {
  spellingsLoaded_ = true;
  byFolded_.clear();
  ForEachEntry([this](std::string_view name) { byFolded_[format::FoldCase(name)].emplace_back(name); });
}

std::string NameIndex::CaseVariant(const std::string& name) {
  // A host whose names ignore case finds the file by itself and keeps its spelling.
  if (!IsBare(name) || host::kNamesIgnoreCase) return name;
  if (!loaded_) Load();
  if (!spellingsLoaded_) {
    if (!MayHave(FoldedHash(name))) return name;
    LoadSpellings();
  }
  auto it = byFolded_.find(format::FoldCase(name));
  if (it == byFolded_.end()) return name;
  const std::vector<std::string>& spellings = it->second;
  if (spellings.size() != 1 || spellings.front() == name) return name;
  return spellings.front();
}

std::vector<std::string> NameIndex::Spellings(const std::string& name) {
  if (!IsBare(name)) return {name};
  if (!loaded_) Load();
  if (!MayHave(FoldedHash(name))) return {};
  if (!spellingsLoaded_) LoadSpellings();
  auto it = byFolded_.find(format::FoldCase(name));
  return it == byFolded_.end() ? std::vector<std::string>{} : it->second;
}

void NameIndex::Added(const std::string& name) {
  if (!loaded_ || !IsBare(name)) return;
  Insert(FoldedHash(name));
  if (!spellingsLoaded_) return;
  auto& spellings = byFolded_[format::FoldCase(name)];
  if (std::find(spellings.begin(), spellings.end(), name) == spellings.end())
    spellings.push_back(name);
}

void NameIndex::Removed(const std::string& name) {
  if (!spellingsLoaded_) return;
  auto it = byFolded_.find(format::FoldCase(name));
  if (it == byFolded_.end()) return;
  std::erase(it->second, name);
  if (it->second.empty()) byFolded_.erase(it);
}

void NameIndex::Reset() {
  loaded_ = false;
  filter_.clear();
  filter_.shrink_to_fit();
  filled_ = 0;
  spellingsLoaded_ = false;
  byFolded_.clear();
}

NameIndex& CurrentDirectoryNames() {
  static NameIndex index;
  return index;
}

}  // namespace files
