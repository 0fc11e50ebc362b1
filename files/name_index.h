// The directory's names by their folded spelling, for the case rule (files/bare_name.h). Read
// once, on the first question, into a filter of 32-bit hashes of the folded names: a name whose
// hash is absent has no case variant, which answers almost every question with no system call.
// Only a name that may have a variant and is not there exactly reads the full index of spellings.
// A file system that finds names under spellings not their own (folding case beyond ASCII, short
// aliases such as "ABCDEF~1.SH") sends every question to the full index instead, and no host
// call is made on a name it does not list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/threads.h"

namespace files {

// Kept by files::Directory, the one object through which a run reaches its directory's names:
// it tells the index of every entry the run makes, removes or renames.
class NameIndex {
 public:
  // The only entry whose name equals `name` ignoring case, or `name` itself when there is none,
  // or more than one, or the exact name is among them. Names with a directory part are returned
  // as they are: the rule is for bare names only. The exact name is the caller's to try first
  // (files/bare_name.h), which answers most questions with no look-up here.
  std::string CaseVariant(const std::string& name);

  // Every entry of the directory whose name equals `name` ignoring case, the exact one included.
  std::vector<std::string> Spellings(const std::string& name);

  // Whether the directory's file system hands back a file under a name the directory does not
  // list (see above). Asked once: an entry with an ASCII letter is looked up under its other
  // case and with a last dot too, and folding it is when either gives the same file. Never on a
  // host whose names ignore case by the host's own rule (Windows).
  bool Folds();
  // False once Folds has found that it does not: then no name need be looked at for it.
  bool MayFold() const { return !foldsKnown_ || folds_; }

  // In a directory that folds: the entry a bare name denotes, the exact name, else its only
  // case variant; empty when the directory lists none. Where the listing shows every name
  // folded, so that "Σ.SHP" and "σ.SHP" look alike, an entry is the first name's of the run that
  // found or made it, and a name DOS tells apart from that one finds nothing; an entry of
  // someone else's that only the file system's folding matches a name to goes to a reader
  // (TakeFoldedEntries), never to a writer, which would replace a file it cannot tell apart.
  std::string Entry(const std::string& name);
  void TakeFoldedEntries(bool take) { takeFolded_ = take; }

  // Starts reading the directory on a thread of its own, so that the first question finds the
  // index loaded instead of waiting for a large directory to be listed; every question and every
  // change the program reports waits for that reading first, and throws what it threw (no
  // memory). Nothing where the host's own rule finds names (Windows), where one is running, or
  // where no thread can be started.
  void LoadAhead();

  // True when the directory surely holds no entry whose name equals `name` ignoring case, so
  // that a create may make the file at once: a bare name, where names do not fold and the filter
  // holds nothing like it. False whenever in doubt.
  bool HoldsNoSpelling(const std::string& name);

  // Keep the index true after the program itself created, or removed, an entry.
  void Added(const std::string& name);
  void Removed(const std::string& name);

  // The program will create about `count` names: the filter is sized for them when it is read.
  void Expect(std::size_t count);

  // Forget everything (tests change directory between runs).
  void Reset();

  ~NameIndex() { loader_.Join(); }

 private:
  void Settle();  // waits for LoadAhead's reading, and throws what it threw
  void Load();
  void LoadSpellings();
  bool MayHave(std::uint32_t hash) const;
  void Insert(std::uint32_t hash);
  void Resize(std::size_t slots);
  void Reserve();

  bool loaded_ = false;
  // Open addressing, linear probing; 0 marks a free slot. A superset of the folded names present:
  // nothing is taken out, since another spelling may share the hash.
  std::vector<std::uint32_t> filter_;
  std::size_t filled_ = 0, expected_ = 0;
  bool spellingsLoaded_ = false;
  std::string Key(std::string_view name) const;
  bool foldsKnown_ = false, folds_ = false, listsFolded_ = false, takeFolded_ = true;
  std::unordered_map<std::string, std::string> claims_;  // entry's key: the name that took it
  std::unordered_map<std::string, std::vector<std::string>> byFolded_;
  // LoadAhead's: loads filter_ while it runs, and nothing else touches it then.
  host::HelperThread loader_;
};

// Whether `name` is bare (format::kBareNameRules: not empty, no '/'): a name of an entry of
// this directory, the only kind that has case variants here.
bool IsBare(std::string_view name);

}  // namespace files
