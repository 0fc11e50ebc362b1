#include "files/name_index.h"

#include <algorithm>

#include "format/cp437.h"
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

// A hash's first slot in a filter of `slots`: its share of the table, which may be of any size,
// so that a directory of just over a power of two names does not take twice the slots it needs.
std::size_t Home(std::uint32_t hash, std::size_t slots) {
  return static_cast<std::size_t>((std::uint64_t{hash} * slots) >> 32);
}

// The filter grows by half, kept at most three quarters full.
std::size_t Grown(std::size_t slots) { return std::max<std::size_t>(1024, slots + slots / 2); }

// An unreadable directory lists nothing: only exact names will match.
template <typename Visit>
void ForEachEntry(Visit visit) {
  host::IgnoreError(host::ListDirectory(".", [&](const std::string& name) {
    visit(std::string_view(name));
    return true;
  }));
}

}  // namespace

bool IsBare(std::string_view name) {
  return format::ClassifyName(name, format::kBareNameRules) == format::NameClass::kOrdinary;
}

bool NameIndex::MayHave(std::uint32_t hash) const {
  if (filter_.empty()) return false;
  const std::size_t slots = filter_.size();
  for (std::size_t i = Home(hash, slots);; i = i + 1 == slots ? 0 : i + 1) {
    if (filter_[i] == hash) return true;
    if (filter_[i] == 0) return false;
  }
}

void NameIndex::Insert(std::uint32_t hash) {
  if (MayHave(hash)) return;
  if (4 * (filled_ + 1) > 3 * filter_.size()) Resize(Grown(filter_.size()));
  const std::size_t slots = filter_.size();
  std::size_t i = Home(hash, slots);
  while (filter_[i] != 0) i = i + 1 == slots ? 0 : i + 1;
  filter_[i] = hash;
  ++filled_;
}

void NameIndex::Resize(std::size_t slots) {
  std::vector<std::uint32_t> old;
  old.swap(filter_);
  filter_.assign(slots, 0);
  filled_ = 0;
  for (std::uint32_t h : old)
    if (h != 0) Insert(h);
}

void NameIndex::Expect(std::size_t count) {
  Settle();
  expected_ = count;
  if (loaded_) Reserve();
}

void NameIndex::Reserve() {
  // Sized at once for the names the run will make: no copy of a smaller filter beside the
  // larger one at the peak.
  std::size_t slots = std::max<std::size_t>(1024, filter_.size());
  while (4 * (filled_ + expected_) > 3 * slots) slots = Grown(slots);
  if (slots > filter_.size()) Resize(slots);
}

void NameIndex::LoadAhead() {
  if (host::kNamesIgnoreCase || loader_.Started() || loaded_) return;
  // No thread to spare: the first question loads the index itself.
  loader_.Start("name index", {.body = [this] { Load(); }});
}

void NameIndex::Settle() {
  loader_.Join();
  loader_.Rethrow();
}

void NameIndex::Load() {
  loaded_ = true;
  Reserve();
  ForEachEntry([this](std::string_view name) { Insert(FoldedHash(name)); });
}

void NameIndex::LoadSpellings() {
  spellingsLoaded_ = true;
  byFolded_.clear();
  claims_.clear();
  // A folding file system whose listing holds no capital letter at all shows its names folded
  // (lowntfs-3g with ignore_case lists "Σ.SHP" as "σ.shp"): its stored spellings are unknown.
  listsFolded_ = false;
  if (Folds()) {
    listsFolded_ = true;
    ForEachEntry([this](std::string_view name) {
      if (format::FoldCase(name) != name) listsFolded_ = false;
    });
  }
  ForEachEntry([this](std::string_view name) { byFolded_[Key(name)].emplace_back(name); });
}

std::string NameIndex::Key(std::string_view name) const {
  return listsFolded_ ? format::FoldTextCase(name) : format::FoldCase(name);
}

std::string NameIndex::CaseVariant(const std::string& name) {
  // A host whose names ignore case finds the file by itself and keeps its spelling.
  if (!IsBare(name) || host::kNamesIgnoreCase) return name;
  Settle();
  if (!loaded_) Load();
  if (!spellingsLoaded_) {
    if (!MayHave(FoldedHash(name))) return name;
    LoadSpellings();
  }
  auto it = byFolded_.find(Key(name));
  if (it == byFolded_.end()) return name;
  const std::vector<std::string>& spellings = it->second;
  if (spellings.size() != 1 || spellings.front() == name) return name;
  return spellings.front();
}

std::vector<std::string> NameIndex::Spellings(const std::string& name) {
  if (!IsBare(name)) return {name};
  Settle();
  if (!loaded_) Load();
  if (!MayHave(FoldedHash(name))) return {};
  if (!spellingsLoaded_) LoadSpellings();
  auto it = byFolded_.find(Key(name));
  return it == byFolded_.end() ? std::vector<std::string>{} : it->second;
}

bool NameIndex::HoldsNoSpelling(const std::string& name) {
  if (!IsBare(name) || host::kNamesIgnoreCase || Folds()) return false;
  Settle();
  if (!loaded_) Load();
  return !MayHave(FoldedHash(name));
}

bool NameIndex::Folds() {
  if (foldsKnown_) return folds_;
  foldsKnown_ = true;
  if (host::kNamesIgnoreCase) return folds_ = false;
  // An unreadable directory gives no probe: then names are taken not to fold.
  std::string probe;
  host::IgnoreError(host::ListDirectory(".", [&](const std::string& name) {
    if (!IsBare(name) || format::SwapCase(name) == name) return true;
    probe = name;
    return false;
  }));
  // The entry under its other case, and with a last dot, which FAT drops: an alias of either kind
  // (vfat mounted with iocharset=utf8 compares case exactly, yet drops the dot and answers short
  // names) makes every name go to the index.
  host::FileStatus listed, other;
  const auto alias = [&](const std::string& name) {
    return host::StatusOfName(name, false, other) == 0 && listed.device == other.device &&
           listed.number == other.number;
  };
  folds_ = !probe.empty() && host::StatusOfName(probe, false, listed) == 0 &&
           (alias(format::SwapCase(probe)) || alias(probe + "."));
  return folds_;
}

std::string NameIndex::Entry(const std::string& name) {
  Settle();
  if (!loaded_) Load();
  if (!spellingsLoaded_) LoadSpellings();
  const std::string key = Key(name);
  auto it = byFolded_.find(key);
  if (it == byFolded_.end()) return {};
  const std::vector<std::string>& spellings = it->second;
  if (!listsFolded_) {
    if (std::find(spellings.begin(), spellings.end(), name) != spellings.end()) return name;
    return spellings.size() == 1 ? spellings.front() : std::string();
  }
  // Shown folded: the entry is the name's where a name of this run's took it (created or read)
  // and is equal to this one by the case rule; or, not yet taken, where the name's letters fold
  // as DOS folds them; or else only for a reader, which takes it for the other names.
  const std::string& listed = spellings.front();
  if (auto claim = claims_.find(key); claim != claims_.end())
    return format::SameIgnoringCase(claim->second, name) ? listed : std::string();
  bool beyondAscii = false;
  format::FoldTextCase(name, &beyondAscii);
  if (beyondAscii ? !takeFolded_ : !format::SameIgnoringCase(listed, name)) return {};
  claims_.emplace(key, name);
  return listed;
}

void NameIndex::Added(const std::string& name) {
  Settle();
  if (!loaded_ || !IsBare(name)) return;
  Insert(FoldedHash(name));
  if (!spellingsLoaded_) return;
  auto& spellings = byFolded_[Key(name)];
  if (std::find(spellings.begin(), spellings.end(), name) == spellings.end())
    spellings.push_back(name);
  if (listsFolded_) claims_.emplace(Key(name), name);
}

void NameIndex::Removed(const std::string& name) {
  Settle();
  if (!spellingsLoaded_) return;
  if (listsFolded_) claims_.erase(Key(name));
  auto it = byFolded_.find(Key(name));
  if (it == byFolded_.end()) return;
  std::erase(it->second, name);
  if (it->second.empty()) byFolded_.erase(it);
}

void NameIndex::Reset() {
  Settle();
  loaded_ = false;
  filter_.clear();
  filter_.shrink_to_fit();
  filled_ = 0;
  spellingsLoaded_ = false;
  byFolded_.clear();
  expected_ = 0;
  foldsKnown_ = folds_ = listsFolded_ = false;
  takeFolded_ = true;
  claims_.clear();
}

}  // namespace files
