// The promise both programs make together, on lists and files made from arbitrary bytes: the
// repacker builds an archive from "filelst.txt" and the files it names, and the unpacker, run on
// that archive in a second directory, gives back the listed files byte for byte.
//
// From the input: a list of up to 16 lines (names of 0 to 14 bytes of any value but '/', ended
// by CR LF, CR, LF, nothing or code 26, so empty lines, long lines and duplicates come up) and,
// for each name the list rule reads (and for lines it does not read), what lies under it: nothing,
// a file of up to 4,699 bytes under that spelling or another case, a read-only file, a directory,
// two case variants, or a symbolic or hard link to the file laid out before, the old archive or the
// list. Perhaps an old archive (perhaps read-only, perhaps in upper case). What must hold:
//  - the repacker ends with exactly the code a plain model predicts: 1 when the list or a listed
//    file is missing or unusable (nothing is written then), 5 when a file it must replace is
//    read-only or a directory, else 0; on every stop the old archive and every file of the user
//    stay as they were, also those that a link under a work file's name leads to;
//  - with 0 the archive equals the one built from the model (count, offsets, names cut by the
//    list rule, the members' bytes in list order), and the directory holds nothing new but it;
//  - unpacking it gives back every member under its name, one file for names that differ only in
//    case (the last of them written, under the first spelling, as DOS would), refuses the names
//    it must refuse (exit 3), and writes a list of the names the repacker read;
//  - neither program writes outside its directory or leaves a descriptor open.
// A name ends at a zero byte where it names a file. '/' is left out of names: here it
// would make paths that reach outside the scratch directories; the unpacker target covers it.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dos/break_flag.h"
#include "format/cp437.h"
#include "fuzz/scratch.h"
#include "pc/video.h"
#include "repacker/driver.h"
#include "unpacker/unpack_run.h"

namespace {

using fuzz_support::Empty;

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "roundtrip fuzz: %s\n", what);
  std::abort();
}

// ---- The directories --------------------------------------------------------------------

struct Entry {
  bool directory = false;
  mode_t mode = 0;
  std::string bytes;
  std::string link;  // a symbolic link's target; empty for anything else
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;  // one directory's entries by name

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[8192];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return bytes;
}

Tree Snapshot(const std::string& dir) {
  Tree tree;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) Violation("cannot read a scratch directory");
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const std::string path = dir + "/" + name;
    if (lstat(path.c_str(), &st) != 0) continue;
    Entry& entry = tree[name];
    entry.directory = S_ISDIR(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      char target[256];
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      entry.link.assign(target, n > 0 ? static_cast<std::size_t>(n) : 0);
      continue;
    }
    entry.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode))
      entry.bytes = ReadWhole(path);
    else if (!entry.directory)
      Violation("an entry that is neither file, directory nor link appeared");
  }
  closedir(d);
  return tree;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Violation("cannot set up a file");
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    Violation("short set-up write");
  close(fd);
}

// The scratch area, made once per process: a tmpfs in a mount namespace of the process's own
// where the machine allows it (it vanishes with the process), else a plain temporary directory.
struct Scratch {
  std::string outer, repack, unpack;
  int devNull = -1;
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kavlen-roundtrip-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    outer = pattern;
    if (unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
      mount("kavlen-roundtrip", outer.c_str(), "tmpfs", 0, "size=64m,mode=0700");
    repack = outer + "/r";
    unpack = outer + "/u";
    if (mkdir(repack.c_str(), 0755) != 0 || mkdir(unpack.c_str(), 0755) != 0) std::abort();
    devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  ~Scratch() {
    if (chdir("/") != 0) return;
    Empty(outer);
    umount2(outer.c_str(), MNT_DETACH);
    rmdir(outer.c_str());
  }
};

// Runs `run` in `dir` with standard output (the repacker's picture, the unpacker's listing) and
// standard error (messages about refused names) on /dev/null, and with the fuzzer's own SIGINT
// handling and no break left afterwards, whatever a run took over. Back in the
// starting directory afterwards, so that a fault found is saved where the fuzzer was told.
template <typename Run>
int Quietly(const Scratch& scratch, const std::string& dir, Run run) {
  const fuzz_support::BackToStart back;
  if (chdir(dir.c_str()) != 0) Violation("cannot enter a scratch directory");
  struct sigaction interrupt;
  sigaction(SIGINT, nullptr, &interrupt);
  std::fflush(stdout);
  const int out = dup(STDOUT_FILENO), err = dup(STDERR_FILENO);
  dup2(scratch.devNull, STDOUT_FILENO);
  dup2(scratch.devNull, STDERR_FILENO);
  const int code = run();
  std::fflush(stdout);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  close(out);
  close(err);
  sigaction(SIGINT, &interrupt, nullptr);
  dos::ClearBreak();
  return code;
}

// The lowest free descriptor: a run that leaves one open moves it.
int LowestFreeDescriptor() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

// ---- The model --------------------------------------------------------------------------

std::string Fold(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return folded;
}

std::string SwapCase(const std::string& name) {
  std::string swapped = name;
  for (char& c : swapped)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) c = static_cast<char>(c ^ 32);
  return swapped;
}

std::string Upper(const std::string& name) {
  std::string upper = name;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper;
}

// The name as the file calls see it: up to its first zero byte.
std::string CallName(const std::string& name) { return name.substr(0, name.find('\0')); }

// The list rule, stated plainly: the list ends at its first code 26; lines are separated by CR,
// an LF right behind a CR belongs to the separator, a last line without CR counts when it is
// not empty; a name is the first 12 bytes of its line.
std::vector<std::string> ListNames(std::string list) {
  list = list.substr(0, list.find('\x1A'));
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < list.size()) {
    const std::size_t cr = list.find('\r', pos);
    names.push_back(
        list.substr(pos, cr == std::string::npos ? std::string::npos : cr - pos).substr(0, 12));
    if (cr == std::string::npos) break;
    pos = cr + 1;
    if (pos < list.size() && list[pos] == '\n') ++pos;
  }
  return names;
}

// Whether a line of the list holds an LF (one not right behind a CR): a line ended by LF alone,
// a slip wherever it stands.
bool HoldsALineFeed(std::string list) {
  list = list.substr(0, list.find('\x1A'));
  for (std::size_t at = list.find('\n'); at != std::string::npos; at = list.find('\n', at + 1))
    if (at == 0 || list[at - 1] != '\r') return true;
  return false;
}

// What a look-up on one spelling finds: the entry (a link itself), or, followed, what its links
// lead to, where a dangling link is nothing there and a circle of links an error of its own.
enum class Outcome { kFound, kNotFound, kError };

Outcome Attempt(const Tree& tree, const std::string& spelling, bool following) {
  auto it = tree.find(spelling);
  if (it == tree.end()) return Outcome::kNotFound;
  const Entry* entry = &it->second;
  for (int hops = 0; following && !entry->link.empty(); ++hops) {
    if (hops == 40) return Outcome::kError;
    auto next = tree.find(entry->link);
    if (next == tree.end()) return Outcome::kNotFound;
    entry = &next->second;
  }
  return Outcome::kFound;
}

// The spelling by the case rule: exactly that name, else, only when nothing of that name is
// there, the only entry equal to it ignoring letter case.
Outcome ByCaseRule(const Tree& tree, const std::string& spelling, bool following,
                   std::string& used) {
  used = spelling;
  const Outcome exact = Attempt(tree, spelling, following);
  if (exact != Outcome::kNotFound) return exact;
  std::optional<std::string> variant;
  for (const auto& [name, entry] : tree) {
    if (Fold(name) != Fold(spelling)) continue;
    if (variant || name == spelling) return exact;
    variant = name;
  }
  if (!variant) return exact;
  used = *variant;
  return Attempt(tree, used, following);
}

// The entry a bare name refers to: by its UTF-8 spelling under the case rule, else by its stored
// bytes under the case rule where an entry of that spelling is there. A name ends at its first
// zero byte, as DOS reads it. `following`: as an open finds it, through symbolic links.
std::optional<std::string> RefersTo(const Tree& tree, const std::string& name,
                                    bool following = false) {
  const std::string called = CallName(name);
  if (called.empty()) return std::nullopt;
  const std::string spelled = format::NameToUtf8(called);
  std::string used;
  Outcome outcome = ByCaseRule(tree, spelled, following, used);
  // Stored bytes that are the UTF-8 spelling of another PC name are that name's, never this one's.
  std::string other;
  if (outcome == Outcome::kNotFound && spelled != called && !format::NameFromUtf8(called, other)) {
    std::string stored;
    const Outcome again = ByCaseRule(tree, called, following, stored);
    if (again != Outcome::kNotFound || tree.count(stored) != 0) {
      outcome = again;
      used = stored;
    }
  }
  if (outcome == Outcome::kFound) return used;
  // Looked at without following, a dangling link is there all the same.
  return std::nullopt;
}

bool Replaceable(const Entry& entry) { return !entry.directory && (entry.mode & S_IWUSR) != 0; }

// What an entry stands for: itself, or what its symbolic links lead to; nullptr for a link that
// leads nowhere or round in a circle (the system gives up after 40 links).
const Entry* Followed(const Tree& tree, const std::string& spelling) {
  const Entry* entry = &tree.at(spelling);
  for (int hops = 0; hops < 40 && !entry->link.empty(); ++hops) {
    auto it = tree.find(entry->link);
    if (it == tree.end()) return nullptr;
    entry = &it->second;
  }
  return entry->link.empty() ? entry : nullptr;
}

// A listed name the repacker can use: no wildcard, directory or drive part (before its first
// zero byte), not the temporary file's name (which would be overwritten by the directory) nor
// the archive's or the list's (which would go into the archive), a
// regular file it may open for writing, never a symbolic link (it reads no file a link reaches).
bool Usable(const Tree& tree, const std::string& name) {
  if (CallName(name).find_first_of("*?/\\:") != std::string::npos ||
      Fold(CallName(name)) == "$kavlen2.tmp" || Fold(CallName(name)) == "kavlen2.dat" ||
      Fold(CallName(name)) == "filelst.txt")
    return false;
  const auto spelling = RefersTo(tree, name);
  return spelling && tree.at(*spelling).link.empty() && Replaceable(tree.at(*spelling));
}

void PutLe32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A member named so is refused, and no list is written: it would name the archive or itself.
bool RunFileName(const std::string& name) {
  return Fold(name) == "kavlen2.dat" || Fold(name) == "filelst.txt";
}

bool RefusedByUnpacker(const std::string& name) {
  bool control = false;
  for (char c : name) control = control || (c >= 0x01 && c <= 0x1F);
  return name.empty() || name == "." || name == ".." ||
         name.find_first_of("/\\:*?") != std::string::npos || control || RunFileName(name) ||
         Fold(name) == "$kavlen2.tmp" || Fold(name) == "$kavlen2.dat.new" ||
         Fold(name) == "$kavlen2.dat.old" || Fold(name) == "$filelst.txt.new";
}

// ---- The input --------------------------------------------------------------------------

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return pos_ >= size_; }
  std::uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string Bytes(std::size_t n) {
    std::string bytes;
    while (n-- > 0 && !Done()) bytes.push_back(static_cast<char>(U8()));
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

enum Layout : std::uint8_t {
  kAbsent,
  kFile,
  kSymlink,
  kHardLink,
  kOtherCase,
  kReadOnly,
  kDirectory,
  kTwoVariants
};

struct Placement {
  Layout layout;
  std::size_t size;
  std::uint8_t seed;
};

// Member bytes from a seed: a window, placed by the seed, on one block of pseudo-random bytes
// made once, so every byte value turns up and no two members are alike for long.
std::string Content(std::size_t size, std::uint8_t seed) {
  static const std::string block = [] {
    std::string bytes(8192, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x >> 24);
    }
    return bytes;
  }();
  return block.substr(seed * 13u, size);
}

struct Case {
  std::string list;
  std::vector<std::string> names;  // as the list rule reads them
  Tree tree;                       // the repack directory as laid out
};

// Lays the case out in the repack directory.
Case SetUp(const Scratch& scratch, Input& in) {
  const std::uint8_t setup = in.U8();
  const std::string listSpelling = setup % 16 == 0   ? ""
                                   : setup % 16 == 1 ? "FILELST.TXT"
                                                     : "filelst.txt";
  const int archive = (setup >> 4) % 4;  // none, as usual, in upper case, read-only
  const std::string oldArchive = archive == 0 ? "" : in.Bytes(in.U8() % 32);

  Case c;
  std::vector<Placement> placements;
  std::vector<std::string> written;  // each line's name as made, before the list rule reads it
  static const char* const kEnds[] = {"\r\n", "\r", "\n", "", "\x1A"};
  while (!in.Done() && placements.size() < 16) {
    const std::uint8_t head = in.U8();
    std::string name = in.Bytes(head % 15);
    for (char& ch : name)
      if (ch == '/') ch = '\\';
    c.list += name + kEnds[head / 15 % 5];
    written.push_back(name);
    const std::uint8_t layout = in.U8(), size = in.U8(), seed = in.U8();
    placements.push_back(
        {static_cast<Layout>(layout % 8), size & 0x80 ? (size & 0x7Fu) * 37u : size, seed});
  }
  c.names = ListNames(c.list);

  // Each entry is made on the disk and noted in the case's tree, the first of equal spellings
  // standing. Nothing goes under a name that is no file's or under the list's in any case.
  auto layable = [&](const std::string& name) {
    return !name.empty() && name != "." && name != ".." && Fold(name) != "filelst.txt" &&
           c.tree.count(name) == 0;
  };
  auto make = [&](const std::string& name, Entry entry) {
    c.tree.emplace(name, entry);
    const std::string path = scratch.repack + "/" + name;
    if (!entry.link.empty()) {
      if (symlink(entry.link.c_str(), path.c_str()) != 0) Violation("cannot set up a link");
      return;
    }
    if (entry.directory)
      mkdir(path.c_str(), entry.mode);
    else
      WriteFile(path, entry.bytes);
    chmod(path.c_str(), entry.mode);  // whatever the umask
  };
  // A second name for an existing file.
  auto hardLink = [&](const std::string& name, const std::string& to) {
    auto it = c.tree.find(to);
    if (it == c.tree.end() || it->second.directory || !it->second.link.empty()) return;
    if (link((scratch.repack + "/" + to).c_str(), (scratch.repack + "/" + name).c_str()) != 0)
      Violation("cannot set up a hard link");
    c.tree.emplace(name, it->second);
  };
  if (!listSpelling.empty()) make(listSpelling, {false, 0644, c.list, ""});
  if (archive != 0)
    make(archive == 2 ? "KAVLEN2.DAT" : "Kavlen2.dat",
         {false, archive == 3 ? 0444u : 0644u, oldArchive, ""});
  auto place = [&](const std::string& name, const Placement& p, bool directory, mode_t mode) {
    if (!layable(name)) return;
    make(name, {directory, mode, directory ? std::string() : Content(p.size, p.seed), ""});
  };
  std::string previous = "Kavlen2.dat";  // the name laid out last
  // Placement i goes under the i-th name read; those beyond the names read (lines behind a code
  // 26, lines run together) go under their own lines' names: files the list does not name.
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const std::string name = CallName(i < c.names.size() ? c.names[i] : written[i]);
    const Placement& p = placements[i];
    const std::string to = p.seed % 3 == 0   ? previous
                           : p.seed % 3 == 1 ? "Kavlen2.dat"
                                             : "filelst.txt";
    if (!name.empty()) previous = name;
    switch (p.layout) {
      case kAbsent:
        break;
      case kFile:
        place(name, p, false, 0644);
        break;
      case kSymlink:
        if (layable(name)) make(name, {false, 0, "", to});
        break;
      case kHardLink:
        if (layable(name)) hardLink(name, to);
        break;
      case kOtherCase:
        place(SwapCase(name), p, false, 0644);
        break;
      case kReadOnly:
        place(name, p, false, 0444);
        break;
      case kDirectory:
        place(name, p, true, 0755);
        break;
      case kTwoVariants:
        place(SwapCase(name), p, false, 0644);
        place(Upper(name), {p.layout, p.size / 2, static_cast<std::uint8_t>(p.seed + 1)}, false,
              0644);
        break;
    }
  }
  return c;
}

// ---- The checks -------------------------------------------------------------------------

// The work file the repacker leaves behind when it stops, under exactly its own name; the new
// archive under its work name goes with the stop.
constexpr char kTempName[] = "$Kavlen2.tmp";

// Everything of the user's but the temporary file is as it was; new entries are work files.
void CheckUntouched(const Tree& before, const Tree& after, const std::optional<std::string>& temp) {
  for (const auto& [name, entry] : before) {
    if (temp && name == *temp) continue;
    auto it = after.find(name);
    if (it == after.end() || !(it->second == entry))
      Violation("a stop changed or removed a file of the user");
  }
  for (const auto& [name, entry] : after)
    if (before.count(name) == 0 && name != kTempName) Violation("a stop left an unexpected entry");
}

// What the unpacker must leave in its directory for this archive, and its exit code.
void CheckUnpacked(const Scratch& scratch, const std::string& archive,
                   const std::vector<std::string>& names, const std::vector<std::string>& members) {
  Empty(scratch.unpack);
  WriteFile(scratch.unpack + "/Kavlen2.dat", archive);
  const int before = LowestFreeDescriptor();
  const int code = Quietly(scratch, scratch.unpack, [] {
    char program[] = "unpacker";
    char* argv[] = {program, nullptr};
    return unpacker::RunUnpacker(1, argv);
  });
  if (LowestFreeDescriptor() != before) Violation("the unpacker left a descriptor open");

  Tree expected;
  expected["Kavlen2.dat"].bytes = archive;
  std::string list;
  bool refused = false;
  bool withheld = false;  // no list: a refused member's name would stand for another file
  // Each member goes to the file its name refers to among those written before it, else to a
  // new one under its UTF-8 spelling; a file written for a name that differs by the case rule
  // is not taken (the stored bytes of one name can be the UTF-8 spelling of another).
  std::map<std::string, std::string> writtenAs;  // spelling -> the name it was written for
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = CallName(names[i]);  // the archive's name field ends at a zero byte
    list += name + "\r\n";
    if (RefusedByUnpacker(name)) {
      refused = true;
      withheld = withheld || RunFileName(name);
      continue;
    }
    Tree written;
    for (const auto& [spelling, as] : writtenAs) written[spelling];
    const std::string spelling = RefersTo(written, name).value_or(format::NameToUtf8(name));
    const auto it = writtenAs.find(spelling);
    if (it != writtenAs.end() && Fold(it->second) != Fold(name)) {
      refused = true;
      withheld = true;
      continue;
    }
    writtenAs.try_emplace(spelling, name);
    expected[spelling].bytes = members[i];
  }
  if (!withheld) expected["filelst.txt"].bytes = list;
  if (code != (refused ? unpacker::kExitNotWritten : unpacker::kExitDone))
    Violation("the unpacker's exit code is not the one expected");
  Tree got = Snapshot(scratch.unpack);
  for (auto& [name, entry] : got) {
    if (entry.directory) Violation("the unpacker made a directory");
    entry.mode = 0;
  }
  if (got != expected) Violation("unpacking the new archive does not give back the listed files");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  Empty(scratch.repack);
  Empty(scratch.unpack);
  Input in(data, size);
  const Case c = SetUp(scratch, in);
  const Tree& before = c.tree;

  // The model's outcome.
  const bool listThere = RefersTo(before, "filelst.txt").has_value();
  bool allUsable = listThere && !HoldsALineFeed(c.list);
  for (const std::string& name : c.names) allUsable = allUsable && Usable(before, name);
  // A file whose name differs from the work file's in letter case alone is the user's.
  const auto temp =
      before.count(kTempName) != 0 ? std::optional<std::string>(kTempName) : std::nullopt;
  const auto oldArchive = RefersTo(before, "Kavlen2.dat");
  int expectedCode = repacker::kExitDone;
  if (!allUsable)
    expectedCode = repacker::kExitListIncomplete;
  else if ((temp && before.at(*temp).link.empty() && !Replaceable(before.at(*temp))) ||
           (oldArchive && Followed(before, *oldArchive) &&
            !Replaceable(*Followed(before, *oldArchive))))
    expectedCode = 5;  // access denied: a file to be replaced is read-only or a directory (a link
                       // under the temporary file's name is replaced, not written through)

  pc::ResetVideo();  // a fresh screen, as the program finds at its start
  const int descriptors = LowestFreeDescriptor();
  const int code = Quietly(scratch, scratch.repack, [] { return repacker::RunRepacker(); });
  if (LowestFreeDescriptor() != descriptors) Violation("the repacker left a descriptor open");
  const Tree after = Snapshot(scratch.repack);
  {
    const Tree outer = Snapshot(scratch.outer);
    if (outer.size() != 2 || outer.count("r") == 0 || outer.count("u") == 0)
      Violation("something was written outside the two directories");
  }
  if (code != expectedCode) Violation("the repacker's exit code is not the one the model expects");
  if (code == repacker::kExitListIncomplete) {
    if (after != before) Violation("a run that found files missing wrote something");
    return 0;
  }
  if (code != repacker::kExitDone) {
    CheckUntouched(before, after, temp);
    return 0;
  }

  // The archive the model builds: count, directory with the names cut by the list rule and
  // running offsets, the closing entry, then the members in list order.
  const std::size_t n = c.names.size();
  const std::uint32_t first = static_cast<std::uint32_t>(4 + 17 * (n + 1));
  std::string directory;
  PutLe32(directory, static_cast<std::uint32_t>(n + 1));
  std::uint32_t offset = first;
  std::vector<std::string> members;
  for (const std::string& name : c.names) {
    std::string field = CallName(name);  // nothing but zeros behind a name's zero byte
    field.resize(13, '\0');
    PutLe32(directory, offset);
    directory += field;
    members.push_back(before.at(*RefersTo(before, name)).bytes);
    offset += static_cast<std::uint32_t>(members.back().size());
  }
  PutLe32(directory, offset);
  directory.append(13, '\0');
  std::string contents;
  for (const std::string& member : members) contents += member;
  const std::string archive = directory + contents;

  Tree expected = before;
  if (temp) expected.erase(*temp);
  const std::string archiveName = oldArchive.value_or("Kavlen2.dat");
  auto found = after.find(archiveName);
  if (found == after.end() || found->second.directory)
    Violation("no new archive under the archive's name");
  expected[archiveName] = {false, found->second.mode, archive, ""};
  if (after != expected) {
    if (found->second.bytes != archive) Violation("the new archive differs from the model's");
    Violation("the repack directory holds other than the user's files and the new archive");
  }
  CheckUnpacked(scratch, archive, c.names, members);
  return 0;
}
