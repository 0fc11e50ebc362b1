// How a bare file name finds its file in the current directory.
//
// DOS matches names without regard to letter case, and game files copied from DOS media are
// often upper case. A bare name refers to the file with exactly that name or, when there is
// none, to the only entry whose name equals it ignoring ASCII letter case. Creating a file under
// a name therefore replaces the file the name refers to, keeping that file's spelling, so no
// second file differing only in case appears.
//
// The directory is read once, on the first name asked for, and kept as an index that the
// programs update for the files they create, rename and delete themselves; every later name is
// answered from the index without a system call. The programs rely on the directory's staying
// unchanged by others during a run, as the list passes do anyway.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace format {

class NameIndex {
 public:
  // The spelling to open or create for `name`. Names with a directory part are returned as they
  // are: the rule is for bare names only.
  std::string Resolve(const std::string& name);

  // Keep the index true after the program itself created, or removed, an entry.
  void Added(const std::string& name);
  void Removed(const std::string& name);

  // Forget everything (tests change directory between runs).
  void Reset();

 private:
  void Load();

  bool loaded_ = false;
  std::unordered_map<std::string, std::vector<std::string>> byFolded_;
};

// The index of the process's current directory.
NameIndex& CurrentDirectoryNames();

std::string FoldCase(std::string_view name);

}  // namespace format
