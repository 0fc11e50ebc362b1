// The built unpacker against what only a POSIX file system holds: symbolic links, hard links,
// FIFOs and device nodes under the names it writes, and a pseudo-terminal as its screen.
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::RunResult;
using testing_support::ScratchDir;

// The unpacker looks for its archive by bare name, so the directory given here decides which files
// a run reads and writes. A test puts Kavlen2.dat there before it calls this.
RunResult Unpack(const ScratchDir& dir, const std::vector<std::string>& args = {}) {
  return testing_support::Run(UNPACKER_PATH, args, dir.path());
}

// The link's target lies in a second scratch directory, so a write that followed the link would
// show up as "precious" being replaced there.
TEST(UnpackerTest, SymbolicLinkUnderAMemberNameIsNotFollowed) {
  ScratchDir outside;
  outside.Write("target", "precious");
  ScratchDir dir;
  ASSERT_EQ(symlink((outside / "target").c_str(), (dir / "LINKED").c_str()), 0);
  dir.Write("Kavlen2.dat", BuildArchive({{"LINKED", "overwrite"}}));
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("cannot create \"LINKED\" (entry 0)"), std::string::npos) << r.err;
  EXPECT_EQ(outside.Read("target"), "precious");
}

// Entries a careless or unlucky directory holds under the names the unpacker writes. None may
// be truncated through another name, hang the run, or be replaced when it is read-only.
TEST(UnpackerTest, HostileEntriesUnderTheNamesItWritesAreNeverWrittenThrough) {
  // The order fixes the entry numbers in the expected messages: A is 0, DATA.BIN is 1, B is 2. The
  // archive's bytes are kept to be compared after every run.
  const std::string archive = BuildArchive({{"A", "aa"}, {"DATA.BIN", "dd"}, {"B", "bb"}});
  // Gives the whole line, since standard error is compared for equality: refused("A", 0, "it is
  // read-only") becomes `unpacker: cannot create "A" (entry 0): it is read-only` and a line feed.
  const auto refused = [](const std::string& name, int entry, const std::string& why) {
    return "unpacker: cannot create \"" + name + "\" (entry " + std::to_string(entry) + "): " + why + "\n";
  };
  // One planted directory and what the run must make of it. `files` is looked at only when `list`
  // is not empty, so a case that expects an untouched directory leaves it out.
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&, const ScratchDir&)> setUp;  // (dir, outside)
    int exitCode;
    std::string err;
    std::string list;  // what "filelst.txt" must hold; empty: nothing may be created or changed
    testing_support::Members files = {};  // what these files must hold after the run
  } cases[] = {
      {"the archive a symbolic link to a member's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         // The archive's bytes now live under DATA.BIN and Kavlen2.dat only leads to them, so
         // writing entry 1 would destroy the file being unpacked.
         ASSERT_EQ(rename((d / "Kavlen2.dat").c_str(), (d / "DATA.BIN").c_str()), 0);
         ASSERT_EQ(symlink("DATA.BIN", (d / "Kavlen2.dat").c_str()), 0);
       },
       3, refused("DATA.BIN", 1, "it is the archive under another name"), ListOf({"A", "DATA.BIN", "B"}),
       {{"A", "aa"}, {"B", "bb"}, {"DATA.BIN", archive}}},
      {"the archive hard-linked to a member's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         // Both names are one file with no link to notice by its type. A and B must still be
         // unpacked around the refusal.
         ASSERT_EQ(link((d / "Kavlen2.dat").c_str(), (d / "DATA.BIN").c_str()), 0);
       },
       3, refused("DATA.BIN", 1, "it is the archive under another name"), ListOf({"A", "DATA.BIN", "B"}),
       {{"A", "aa"}, {"B", "bb"}, {"DATA.BIN", archive}}},
      // The list gets a fresh file of its own, so the member's name is no longer the list.
      {"an old list hard-linked to a member's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         // Were both names written in place, the bytes of B would land in the list, and the list's
         // lines in B.
         d.Write("filelst.txt", "old list");
         ASSERT_EQ(link((d / "filelst.txt").c_str(), (d / "B").c_str()), 0);
       },
       0, "", ListOf({"A", "DATA.BIN", "B"}), {{"A", "aa"}, {"DATA.BIN", "dd"}, {"B", "bb"}}},
      {"the list a symbolic link to a member's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         // B does not exist yet, so the link dangles. Following it would create B, which the
         // comparison of snapshots is there to catch.
         ASSERT_EQ(symlink("B", (d / "filelst.txt").c_str()), 0);
       },
       3, "unpacker: cannot create filelst.txt: a symbolic link stands under that name; it is not followed\n", ""},
      {"the archive hard-linked to the list's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         // Truncating the old list would empty the archive here, before any member had been read
         // from it.
         ASSERT_EQ(link((d / "Kavlen2.dat").c_str(), (d / "filelst.txt").c_str()), 0);
       },
       3, "unpacker: cannot create filelst.txt: it is the archive under another name\n", ""},
      {"a FIFO under a member's name",
       [&](const ScratchDir& d, const ScratchDir&) { ASSERT_EQ(mkfifo((d / "A").c_str(), 0644), 0); },
       3, refused("A", 0, "not a regular file"), ListOf({"A", "DATA.BIN", "B"}),
       {{"DATA.BIN", "dd"}, {"B", "bb"}}},
      {"a FIFO under the list's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         // A plain open of a FIFO for writing waits for a reader, and there is none here: a run
         // that tried it would never end.
         ASSERT_EQ(mkfifo((d / "filelst.txt").c_str(), 0644), 0);
       },
       3, "unpacker: cannot create filelst.txt: not a regular file\n", ""},
      {"a read-only member file",
       [&](const ScratchDir& d, const ScratchDir&) {
         // The mode alone would not save the file: renaming another over it needs only write
         // permission on the directory, and root may write to it regardless.
         d.Write("A", "keep me");
         ASSERT_EQ(chmod((d / "A").c_str(), 0444), 0);
       },
       3, refused("A", 0, "it is read-only"), ListOf({"A", "DATA.BIN", "B"}),
       {{"A", "keep me"}, {"DATA.BIN", "dd"}, {"B", "bb"}}},
      {"a read-only list",
       [&](const ScratchDir& d, const ScratchDir&) {
         d.Write("filelst.txt", "keep me");
         ASSERT_EQ(chmod((d / "filelst.txt").c_str(), 0444), 0);
       },
       3, "unpacker: cannot create filelst.txt: it is read-only\n", ""},
      {"a symbolic link to a file outside under the list's name",
       [&](const ScratchDir& d, const ScratchDir& o) {
         o.Write("target", "keep me");
         ASSERT_EQ(symlink((o / "target").c_str(), (d / "filelst.txt").c_str()), 0);
       },
       3, "unpacker: cannot create filelst.txt: a symbolic link stands under that name; it is not followed\n", ""},
      {"a member's name hard-linked to a file outside: a fresh file takes the name",
       [&](const ScratchDir& d, const ScratchDir& o) {
         // B must read "bb" afterwards while the target still holds "keep me", which is possible
         // only if the name B has come to stand for a different file.
         o.Write("target", "keep me");
         ASSERT_EQ(link((o / "target").c_str(), (d / "B").c_str()), 0);
       },
       0, "", ListOf({"A", "DATA.BIN", "B"}), {{"A", "aa"}, {"DATA.BIN", "dd"}, {"B", "bb"}}},
  };
  for (const Case& c : cases) {
    ScratchDir dir, outside;
    dir.Write("Kavlen2.dat", archive);
    // An ASSERT that fails in here leaves only the setUp function, not the test: the loop goes on,
    // and the test is still counted as failed.
    c.setUp(dir, outside);
    // Taken after setUp, so that the planted entries belong to the state that must not change.
    const std::string before = dir.Snapshot();
    RunResult r = Unpack(dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive) << c.what;
    // Only some of the cases plant a file outside; all of those write the same words into it.
    if (outside.Has("target")) {
      EXPECT_EQ(outside.Read("target"), "keep me") << c.what;
    }
    // A refused list must stop the run before the first member. The checks further down are
    // skipped because filelst.txt may still be the planted FIFO, and reading that could block.
    if (c.list.empty()) {
      EXPECT_EQ(dir.Snapshot(), before) << c.what << ": nothing may be created or changed";
      continue;
    }
    struct stat st;
    // With lstat a symbolic link is reported as itself; stat would look through it and find a
    // regular file.
    ASSERT_EQ(lstat((dir / "filelst.txt").c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    EXPECT_EQ(dir.Read("filelst.txt"), c.list) << c.what;
    // The case with a FIFO at A leaves A out of `files`, for the same reason: reading it would
    // wait for a writer.
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(dir.Read(name), bytes) << c.what << ": " << name;
  }
}

TEST(UnpackerTest, DeviceNodeUnderAMemberNameIsRefused) {
  ScratchDir dir;
  // Making a device node usually takes privileges, so an ordinary user's run skips the test
  // instead of failing it.
  if (mknod((dir / "A").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  dir.Write("Kavlen2.dat", BuildArchive({{"A", "aa"}, {"B", "bb"}}));
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, "unpacker: cannot create \"A\" (entry 0): not a regular file\n");
  // The refusal of entry 0 must not keep the next member from being written.
  EXPECT_EQ(dir.Read("B"), "bb");
  struct stat st;
  // The node itself must still be there, neither removed nor replaced by a regular file.
  ASSERT_EQ(lstat((dir / "A").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// On a terminal the progress marks are flushed as they are written, and standard error shares
// the screen with them: a refusal must not be glued to the marks before it.
TEST(UnpackerTest, OnATerminalARefusalStartsOnANewLine) {
  ScratchDir dir;
  // The refused name stands between two good ones, so that progress marks come both before and
  // after the message.
  dir.Write("Kavlen2.dat", BuildArchive({{"A", "a"}, {"..", "x"}, {"B", "b"}}));
  int terminal = -1;
  // The child gets the terminal as its standard input, output and error, so the one stream read
  // here holds marks and messages in the order they were written.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // _exit leaves without running the exit handlers or flushing the output buffers copied from
    // the test process. 126 and 127 cannot be mistaken for the expected 3.
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(UNPACKER_PATH, UNPACKER_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  // Read to the end before waiting for the child, which could otherwise block on a full terminal
  // buffer. Once the child's side is closed, Linux reports an error and not a length of 0; either
  // ends the loop.
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  close(terminal);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // The terminal turns each line feed into CR LF.
  EXPECT_TRUE(shown.ends_with("..\r\nunpacker: entry 1 \"..\" was not written: the name stands for a "
                              "directory\r\n.")) << shown;
}

}  // namespace
