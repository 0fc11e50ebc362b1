// The built unpacker against what only Linux gives: a symbolic link and a device node under the
// names it writes, a pseudo-terminal as its screen, and signals given at a chosen member by a
// preloaded stand-in (slow_calls).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::RunResult;
using testing_support::ScratchDir;

using testing_support::Unpack;

using testing_support::kNoListOverFiles;

// The unpacker run under strace in `dir`, every call of `calls` on `path` (as the unpacker names
// it, or a descriptor open on it) failing with `error`; strace's own words taken out of
// standard error. Empty `why` where strace cannot be run.
RunResult UnpackFailing(const ScratchDir& dir, const std::string& calls, const std::string& path,
                        const std::string& error, std::string& why) {
  static const std::string strace = [] {
    std::string found = testing_support::Shell("command -v strace");
    while (!found.empty() && found.back() == '\n') found.pop_back();
    return found;
  }();
  if (strace.empty()) {
    why = "strace is not installed";
    return {};
  }
  testing_support::RunOptions options;
  options.args = {"-f",         "-qq",
                  "-o",         "/dev/null",
                  "-P",         path,
                  "-e",         "trace=" + calls,
                  "-e",         "inject=" + calls + ":error=" + error,
                  UNPACKER_PATH};
  // LeakSanitizer cannot look at a traced program.
  options.env = {"ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
  RunResult r = testing_support::Run(strace, dir.path(), options);
  std::string err;
  for (const std::string& line : testing_support::Lines(r.err))
    if (!line.starts_with("strace: ") && !line.starts_with(strace + ": ")) err += line + "\n";
  r.err = err;
  return r;
}

TEST(UnpackerPosixTest, SymbolicLinkUnderAMemberNameIsNotFollowed) {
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

TEST(UnpackerPosixTest, DeviceNodeUnderAMemberNameIsRefused) {
  ScratchDir dir;
  if (mknod((dir / "A").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  dir.Write("Kavlen2.dat", BuildArchive({{"A", "aa"}, {"B", "bb"}}));
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err,
            "unpacker: cannot create \"A\" (entry 0): not a regular file\n" + kNoListOverFiles);
  EXPECT_EQ(dir.Read("B"), "bb");
  EXPECT_FALSE(dir.Has("filelst.txt"));
  struct stat st;
  ASSERT_EQ(lstat((dir / "A").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The old list goes only once the new one has begun: a work name that cannot be taken leaves
// it as it was.
TEST(UnpackerPosixTest, AListThatCannotBeBegunLeavesTheOldOne) {
  ScratchDir dir;
  dir.Write("Kavlen2.dat", BuildArchive({{"A", "a"}}));
  dir.Write("filelst.txt", "the old list");
  ASSERT_EQ(mkdir((dir / "$filelst.txt.new").c_str(), 0755), 0);
  const std::string before = dir.Snapshot();
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, "unpacker: cannot create filelst.txt: Is a directory\n");
  EXPECT_EQ(dir.Snapshot(), before);
}

// Where the file system keeps names as given, a file named like the list's work file but for
// letter case is someone else's: it is neither removed nor written, and said once; a leftover
// under the exact work name goes.
TEST(UnpackerPosixTest, AFileSpelledLikeTheListsWorkFileIsLeftAlone) {
  ScratchDir dir;
  dir.Write("Kavlen2.dat", BuildArchive({{"A", "a"}}));
  dir.Write("$FILELST.TXT.NEW", "the user's own");
  dir.Write("$filelst.txt.new", "a stopped run's");
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "unpacker: \"$FILELST.TXT.NEW\" was left alone\n"
            "unpacker: the list's work file is $filelst.txt.new\n");
  EXPECT_EQ(dir.Read("$FILELST.TXT.NEW"), "the user's own");
  EXPECT_EQ(dir.Read("filelst.txt"), "A\r\n");
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"$FILELST.TXT.NEW", "A", "Kavlen2.dat", "filelst.txt"}));
}

// The preloaded stand-in's settings that send `signal` to the unpacker at its third member's
// open, as "NAME=value".
std::vector<std::string> SignalAtThirdMember(int signal) {
  return {"LD_PRELOAD=" SLOW_CALLS_PATH, "KAVLEN_SLOW_SUFFIX=.SHP", "KAVLEN_BREAK_AT=3",
          "KAVLEN_SIGNAL=" + std::to_string(signal), "ASAN_OPTIONS=verify_asan_link_order=0"};
}

void PutEnv(const std::vector<std::string>& env) {
  for (const std::string& setting : env) {
    const std::size_t equals = setting.find('=');
    setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
  }
}

// What a pseudo-terminal shows of an unpacker run in `dir`, and the exit code (`status`: the
// wait status). The terminal turns each line feed into CR LF.
std::pair<std::string, int> OnATerminal(const ScratchDir& dir, const char* locale = "C.UTF-8",
                                        const std::vector<std::string>& env = {},
                                        int* status = nullptr) {
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    setenv("LC_ALL", locale, 1);
    PutEnv(env);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(UNPACKER_PATH, UNPACKER_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<std::size_t>(n));
  close(terminal);
  int waited = 0;
  waitpid(pid, &waited, 0);
  if (status != nullptr) *status = waited;
  return {shown, WEXITSTATUS(waited)};
}

// On a terminal the progress marks are flushed as they are written, and standard error shares
// the screen with them: a refusal must not be glued to the marks before it.
TEST(UnpackerPosixTest, OnATerminalARefusalStartsOnANewLine) {
  ScratchDir dir;
  dir.Write("Kavlen2.dat", BuildArchive({{"A", "a"}, {"..", "x"}, {"B", "b"}}));
  const auto [shown, code] = OnATerminal(dir);
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(
      shown.ends_with("..\r\nunpacker: entry 1 \"..\" was not written\r\n"
                      "unpacker: the name stands for a directory\r\n.\r\n"))
      << shown;
}

// On a terminal the last marks end their line, so that the shell's prompt starts a line of its
// own; to a pipe the output ends with the marks, as the DOS program's did.
TEST(UnpackerPosixTest, OnATerminalTheMarksEndTheirLine) {
  ScratchDir dir;
  dir.Write("Kavlen2.dat", BuildArchive({{"A", "a"}, {"B", "b"}}));
  const auto [shown, code] = OnATerminal(dir);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(shown.ends_with("  2 000039 \r\n..\r\n")) << shown;
  EXPECT_TRUE(Unpack(dir).out.ends_with("  2 000039 \n..")) << Unpack(dir).out;
}

// A crafted name must not reach the terminal as the escape sequence it holds (here: set the
// window title, then clear the screen); a pipe still gets the bytes as stored.
TEST(UnpackerPosixTest, ControlCodesInNamesReachATerminalOnlyAsText) {
  ScratchDir dir;
  const std::string crafted = "\x1B]0;X\x07\x1B[2J";
  dir.Write("Kavlen2.dat", BuildArchive({{crafted, "x"}}));
  const auto [shown, code] = OnATerminal(dir);
  EXPECT_EQ(code, 3);  // listed, not written: no DOS name holds a control code
  EXPECT_EQ(shown.find('\x1B'), std::string::npos) << shown;
  EXPECT_NE(shown.find("  0 000026 \\x1B]0;X\\x07\\x1B[2J\r\n"), std::string::npos) << shown;
  EXPECT_NE(Unpack(dir).out.find("  0 000026 " + crafted + "\n"), std::string::npos);
}

// On a terminal a name shows as the PC showed it: its characters in a UTF-8 locale, else its
// bytes as \xNN; a pipe gets the bytes as stored.
TEST(UnpackerPosixTest, NamesReachATerminalAsThePcShowedThem) {
  ScratchDir dir;
  dir.Write("Kavlen2.dat", BuildArchive({{"\x8E\x99\x81.SHP", "x"}}));
  const auto [utf8, code] = OnATerminal(dir);
  EXPECT_EQ(code, 0);
  EXPECT_NE(utf8.find("  0 000026 \u00C4\u00D6\u00FC.SHP\r\n"), std::string::npos) << utf8;
  const auto [plain, again] = OnATerminal(dir, "C");
  EXPECT_EQ(again, 0);
  EXPECT_NE(plain.find("  0 000026 \\x8E\\x99\\x81.SHP\r\n"), std::string::npos) << plain;
  EXPECT_NE(Unpack(dir).out.find("  0 000026 \x8E\x99\x81.SHP\n"), std::string::npos);
  EXPECT_EQ(dir.Read("\u00C4\u00D6\u00FC.SHP"), "x");
  EXPECT_EQ(dir.Read("filelst.txt"), "\x8E\x99\x81.SHP\r\n");
}

// The unpacker in `dir` with standard output and standard error into the files ".out" and
// ".err" and `env` added; the wait status.
int RunIntoFiles(const ScratchDir& dir, const std::vector<std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    const int out = open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    const rlimit noCore{0, 0};  // SIGQUIT's default action leaves no core in the directory
    setrlimit(RLIMIT_CORE, &noCore);
    PutEnv(env);
    execl(UNPACKER_PATH, UNPACKER_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A break between two members: the listing so far reaches its file, the members written stay
// whole, no list and no work list remain, standard error says so, and the unpacker ends by the
// signal, as a shell sees it (130 for Ctrl-C); SIGQUIT is such a break too. A hang-up with the
// output going to a file lets the run go on to its end.
TEST(UnpackerPosixTest, ABreakPutsOutTheListingSoFarRemovesTheWorkListAndEndsByItsSignal) {
  testing_support::Members members;
  for (int i = 0; i < 10; ++i)
    members.push_back({"M" + std::to_string(i) + ".SHP", std::string(100 + i, 'a' + i)});
  const std::string archive = BuildArchive(members);
  ScratchDir clean;
  clean.Write("Kavlen2.dat", archive);
  const RunResult whole = Unpack(clean);
  ASSERT_EQ(whole.exitCode, 0);
  const std::string listing = whole.out.substr(0, whole.out.rfind('\n') + 1);
  ASSERT_EQ(whole.out, listing + std::string(10, '.'));

  for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ScratchDir dir;
    dir.Write("Kavlen2.dat", archive);
    dir.Write("filelst.txt", "the old list\r\n");
    const int status = RunIntoFiles(dir, SignalAtThirdMember(signal));
    if (signal == SIGHUP) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(dir.Read(".out"), whole.out);
      EXPECT_EQ(dir.Read(".err"), "");
      EXPECT_EQ(dir.Read("filelst.txt"), clean.Read("filelst.txt"));
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(dir.Read(".out"), listing + "...");
    const std::string name = std::string("SIG") + sigabbrev_np(signal);
    EXPECT_EQ(dir.Read(".err"), "unpacker: broken off by " + name +
                                    " after 3 of 10 members, kept whole\n"
                                    "unpacker: filelst.txt was not written, so no short archive "
                                    "can be built from it\n"
                                    "unpacker: run the unpacker again for all members and the "
                                    "list\n");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dir.Read(members[i].first), members[i].second);
    EXPECT_FALSE(dir.Has(members[3].first));
    EXPECT_FALSE(dir.Has("filelst.txt"));
    EXPECT_FALSE(dir.Has("$filelst.txt.new"));
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
  }
}

// On a terminal a hang-up takes the listing's reader away: the run is broken off as by Ctrl-C.
TEST(UnpackerPosixTest, AHangUpOfTheListingsTerminalBreaksTheRunOff) {
  ScratchDir dir;
  dir.Write("Kavlen2.dat",
            BuildArchive({{"A.SHP", "a"}, {"B.SHP", "b"}, {"C.SHP", "c"}, {"D.SHP", "d"}}));
  int status = 0;
  const auto [shown, code] = OnATerminal(dir, "C.UTF-8", SignalAtThirdMember(SIGHUP), &status);
  ASSERT_TRUE(WIFSIGNALED(status)) << status << " " << shown;
  EXPECT_EQ(WTERMSIG(status), SIGHUP);
  EXPECT_NE(shown.find("unpacker: broken off by SIGHUP after 3 of 4 members"), std::string::npos)
      << shown;
  EXPECT_FALSE(dir.Has("$filelst.txt.new"));
  EXPECT_FALSE(dir.Has("filelst.txt"));
  EXPECT_EQ(dir.Read("C.SHP"), "c");
}

// The members' writer and their writeback each run on a thread of their own where they gain; a
// process limit that leaves no thread for one or both changes nothing a user sees.
TEST(UnpackerPosixTest, WithoutThreadsToSpareTheRunIsTheSame) {
  testing_support::Members members;
  for (int i = 0; i < 2500; ++i)  // past the first writeback
    members.emplace_back("T" + std::to_string(i),
                         std::string(i % 900 == 5 ? 90000 : i % 70, 'a' + i % 26));
  const std::string archive = BuildArchive(members);
  ScratchDir clean;
  clean.Write("Kavlen2.dat", archive);
  const RunResult whole = Unpack(clean);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  for (int left : {0, 1}) {
    SCOPED_TRACE(left);
    ScratchDir dir;
    dir.Write("Kavlen2.dat", archive);
    testing_support::RunOptions options;
    options.env = {std::string("LD_PRELOAD=") + SLOW_CALLS_PATH,
                   "KAVLEN_THREADS_LEFT=" + std::to_string(left),
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    const RunResult r = Unpack(dir, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, whole.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Snapshot(), clean.Snapshot());
  }
}

// Every refusal of a member beside a file of its name, or one a list would take for it: the
// run ends with 3 and no list (the old one went before any member was touched), the files that
// were there are kept byte for byte, and a repack afterwards finds no list to pack them from.
// A name the file system refuses where nothing stands under it is the member's alone: the list
// still names it, and the repack finds it missing.
TEST(UnpackerPosixTest, ARefusalBesideAFileOfTheMembersNameLeavesNoListThatVouchesForIt) {
  const std::string cannot = "unpacker: cannot create \"";
  const std::string noList =
      "\nunpacker: no list was written, so that no archive is built "
      "without it\nunpacker: mend the cause and unpack again\n";
  const std::string ownName =
      "unpacker: no filelst.txt was written: a repack would take that file as a member\n";
  struct Case {
    const char* what;
    std::string extra;               // a third member's name, or none
    testing_support::Members there;  // the user's files beside the old list and OLD.SHP
    std::string failing, error;      // the name whose opens fail, and how; none when empty
    std::string err;
    testing_support::Members written;  // members the run wrote
    std::string list = "";             // what filelst.txt holds; empty: there is none
    bool hardLinkB = false;            // the archive hard-linked as B.SHP
  } cases[] = {
      {"EINVAL where the member's file is",
       "",
       {{"F0.PAL", "old pal"}},
       "F0.PAL",
       "EINVAL",
       cannot + "F0.PAL\" (entry 0): " + std::strerror(EINVAL) + noList,
       {}},
      {"ENAMETOOLONG where the member's file is",
       "",
       {{"F0.PAL", "old pal"}},
       "F0.PAL",
       "ENAMETOOLONG",
       cannot + "F0.PAL\" (entry 0): " + std::strerror(ENAMETOOLONG) + noList,
       {}},
      {"EILSEQ where the member's file is in the other case",
       "",
       {{"f0.pal", "old pal"}},
       "f0.pal",
       "EILSEQ",
       cannot + "f0.pal\" (entry 0)\nunpacker: " + std::strerror(EILSEQ) + noList,
       {}},
      {"EINVAL where the member's file is in the other case",
       "",
       {{"f0.PAL", "old pal"}},
       "f0.PAL",
       "EINVAL",
       cannot + "f0.PAL\" (entry 0): " + std::strerror(EINVAL) + noList,
       {}},
      {"the archive hard-linked as a member",
       "",
       {},
       "",
       "",
       cannot + "B.SHP\" (entry 1): it is the archive under another name\n" + kNoListOverFiles,
       {{"F0.PAL", "new pal"}},
       "",
       true},
      {"the work file's name in another case",
       "$KAVLEN2.TMP",
       {{"$kavlen2.tmp", "mine"}},
       "",
       "",
       "unpacker: entry 2 \"$KAVLEN2.TMP\" was not written\n"
       "unpacker: it is a work file's name, which the repacker removes\n" +
           kNoListOverFiles,
       {{"F0.PAL", "new pal"}, {"B.SHP", "bb"}}},
      {"the archive's name",
       "kavlen2.DAT",
       {},
       "",
       "",
       "unpacker: entry 2 \"kavlen2.DAT\" was not written\n"
       "unpacker: it would replace the archive\n" +
           ownName,
       {{"F0.PAL", "new pal"}, {"B.SHP", "bb"}}},
      {"the list's name",
       "FILELST.TXT",
       {},
       "",
       "",
       "unpacker: entry 2 \"FILELST.TXT\" was not written\n"
       "unpacker: it would replace the list\n" +
           ownName,
       {{"F0.PAL", "new pal"}, {"B.SHP", "bb"}}},
      {"EINVAL where nothing is there",
       "",
       {},
       "F0.PAL",
       "EINVAL",
       cannot + "F0.PAL\" (entry 0): " + std::strerror(EINVAL) + "\n",
       {{"B.SHP", "bb"}},
       ListOf({"F0.PAL", "B.SHP"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::Members members = {{"F0.PAL", "new pal"}, {"B.SHP", "bb"}};
    if (!c.extra.empty()) members.emplace_back(c.extra, "xx");
    const std::string archive = BuildArchive(members);
    ScratchDir dir;
    dir.Write("Kavlen2.dat", archive);
    dir.Write("filelst.txt", ListOf({"F0.PAL", "OLD.SHP"}));
    testing_support::Members kept = {{"OLD.SHP", "old"}};
    for (const auto& file : c.there) kept.push_back(file);
    for (const auto& [name, bytes] : kept) dir.Write(name, bytes);
    if (c.hardLinkB) {
      ASSERT_TRUE(testing_support::MakeHardLink(dir / "Kavlen2.dat", dir / "B.SHP"));
    }
    RunResult r;
    if (c.failing.empty()) {
      r = Unpack(dir);
    } else {
      std::string why;
      r = UnpackFailing(dir, "openat", c.failing, c.error, why);
      if (!why.empty()) GTEST_SKIP() << why;
    }
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, c.err);
    if (c.list.empty()) {
      EXPECT_FALSE(dir.Has("filelst.txt"));
    } else {
      EXPECT_EQ(dir.Read("filelst.txt"), c.list);
    }
    EXPECT_FALSE(dir.Has("$filelst.txt.new"));
    for (const auto& [name, bytes] : kept) EXPECT_EQ(dir.Read(name), bytes) << name;
    for (const auto& [name, bytes] : c.written) EXPECT_EQ(dir.Read(name), bytes) << name;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
    if (c.hardLinkB) {
      EXPECT_EQ(dir.Read("B.SHP"), archive);
    }
    // The repacker packs nothing of it: no list, or one naming a file that is not there.
    const RunResult repack = testing_support::Repack(dir);
    EXPECT_EQ(repack.exitCode, 1) << repack.out;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
    for (const auto& [name, bytes] : kept) EXPECT_EQ(dir.Read(name), bytes) << name;
  }
}

// The list's rename fails: no list and no work list. A later step fails with the list in place
// over whole members: said so, with what is unsure.
TEST(UnpackerPosixTest, AFailureAtTheListsRenameSaysWhetherTheListIsInPlace) {
  const std::string archive = BuildArchive({{"A.SHP", "aa"}, {"B.SHP", "bb"}});
  const std::string inPlace =
      "its members are whole; a power cut may yet lose it\n"
      "unpacker: run sync, or unpack again\n";
  struct Case {
    const char* what;
    std::string calls, path;
    bool oldList;  // an old list there before
    std::string err;
    bool listed;  // the new list is in place
  } cases[] = {
      {"the rename", "rename,renameat,renameat2", "$filelst.txt.new", true,
       "unpacker: cannot write filelst.txt: Input/output error\n"
       "unpacker: no list was written: mend the cause and unpack again\n",
       false},
      {"the renamed list's flush", "fsync,fdatasync", "filelst.txt", true,
       "unpacker: filelst.txt is in place, but flushing it failed: Input/output error\n"
       "unpacker: " +
           inPlace,
       true},
      {"the directory's flush", "fsync,fdatasync", ".", false,
       "unpacker: filelst.txt is in place, but flushing it failed: Input/output error\n"
       "unpacker: " +
           inPlace,
       true},
      {"the list's close", "close", "filelst.txt", true,
       "unpacker: filelst.txt is in place, but closing it failed: Input/output error\n"
       "unpacker: " +
           inPlace,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("Kavlen2.dat", archive);
    if (c.oldList) dir.Write("filelst.txt", ListOf({"OLD.SHP"}));
    std::string why;
    const RunResult r = UnpackFailing(dir, c.calls, c.path, "EIO", why);
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(dir.Has("$filelst.txt.new"));
    if (c.listed) {
      EXPECT_EQ(dir.Read("filelst.txt"), ListOf({"A.SHP", "B.SHP"}));
    } else {
      EXPECT_FALSE(dir.Has("filelst.txt"));
    }
    EXPECT_EQ(dir.Read("A.SHP"), "aa");
    EXPECT_EQ(dir.Read("B.SHP"), "bb");
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
  }
}

// A listing that standard output does not take is said on standard error and ends with 3; the
// members and the list do not depend on it. So is the help text.
TEST(UnpackerPosixTest, AListingThatCannotBeWrittenIsSaidAndEndsWithThree) {
  {
    ScratchDir dir;
    const std::string said = testing_support::Shell(
        "cd '" + dir.path() + "' && '" UNPACKER_PATH "' --help >/dev/full 2>.err; echo $?");
    EXPECT_EQ(said, "3\n");
    EXPECT_EQ(dir.Read(".err"), "unpacker: standard output failed: its text was lost\n");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{".err"});
  }
  struct Case {
    std::string second;  // the second member's name
    std::string err;
  } cases[] = {
      {"B.SHP", "unpacker: standard output failed: listing lost; the members and list are whole\n"},
      {"..",
       "unpacker: entry 1 \"..\" was not written\n"
       "unpacker: the name stands for a directory\n"
       "unpacker: standard output failed: listing lost\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    ScratchDir dir;
    const std::string archive = BuildArchive({{"A.SHP", "aa"}, {c.second, "bb"}});
    dir.Write("Kavlen2.dat", archive);
    const std::string said = testing_support::Shell(
        "cd '" + dir.path() + "' && '" UNPACKER_PATH "' >/dev/full 2>.err; echo $?");
    EXPECT_EQ(said, "3\n");
    EXPECT_EQ(dir.Read(".err"), c.err);
    EXPECT_EQ(dir.Read("A.SHP"), "aa");
    EXPECT_EQ(dir.Read("filelst.txt"), ListOf({"A.SHP", c.second}));
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
  }
}

// Every failure a user can meet here, with names of 12 characters: each line of standard error
// is the program's and fits an 80-column terminal, the cause on the first.
TEST(UnpackerPosixTest, EveryFailureIsSaidInLinesThatFitEightyColumns) {
  using testing_support::Le32;
  using testing_support::RawEntry;
  const std::string archive = BuildArchive({{"ABCDEFGH.PAL", "pal"}, {"ABCDEFGH.SHP", "shp"}});
  testing_support::Members many;
  for (int i = 0; i < 10; ++i) many.push_back({"MEMBER0" + std::to_string(i) + ".SHP", "m"});
  // Standard error of a run in `dir`, and its exit code (128 and the signal where one ended it);
  // `why` where the run cannot be made here.
  using Run = std::function<std::pair<int, std::string>(const ScratchDir&, std::string& why)>;
  const Run plain = [](const ScratchDir& dir, std::string&) {
    const RunResult r = Unpack(dir);
    return std::pair{r.exitCode, r.err};
  };
  const auto failing = [](std::string calls, std::string path, std::string error) {
    return Run([=](const ScratchDir& dir, std::string& why) {
      const RunResult r = UnpackFailing(dir, calls, path, error, why);
      return std::pair{r.exitCode, r.err};
    });
  };
  struct Case {
    const char* what;
    std::string archive;             // none when empty
    std::vector<std::string> there;  // files beside it
    Run run;
    int exitCode;
    std::string first;  // how the first line starts
  } cases[] = {
      {"no archive", "", {}, plain, 1, "there is no Kavlen2.dat"},
      {"arguments",
       archive,
       {},
       [](const ScratchDir& dir, std::string&) {
         const RunResult r = Unpack(dir, {"ABCDEFGH.SHP"});
         return std::pair{r.exitCode, r.err};
       },
       2,
       "takes no arguments"},
      {"too short", std::string("\x01\0\0", 3), {}, plain, 4, "Kavlen2.dat is damaged"},
      {"directory past the end",
       Le32(65535) + RawEntry(38, "ABCDEFGH.SHP"),
       {},
       plain,
       4,
       "Kavlen2.dat is damaged"},
      {"offset past the end",
       Le32(2) + RawEntry(38, "ABCDEFGH.SHP") + RawEntry(0x7FFFFFFF, "") + "x",
       {},
       plain,
       4,
       "Kavlen2.dat is damaged"},
      {"offset of 2^31 and more",
       Le32(2) + RawEntry(38, "ABCDEFGH.SHP") + RawEntry(0xFFFFFFFF, ""),
       {},
       plain,
       4,
       "Kavlen2.dat is damaged"},
      {"name without zero byte",
       Le32(2) + RawEntry(38, std::string(13, 'N')) + RawEntry(38, ""),
       {},
       plain,
       4,
       "Kavlen2.dat is damaged"},
      {"a work file's name beside its file",
       BuildArchive({{"ABCDEFGH.SHP", "a"}, {"$KAVLEN2.TMP", "b"}}),
       {"$kavlen2.tmp"},
       plain,
       3,
       "entry 1 \"$KAVLEN2.TMP\" was not written"},
      {"a name the list cannot hold",
       BuildArchive({{"ABCDEFGH\rSHP", "a"}}),
       {},
       plain,
       3,
       "entry 0 \"ABCDEFGH\\x0DSHP\" was neither listed nor written"},
      {"a create the file system refuses",
       archive,
       {"ABCDEFGH.PAL"},
       failing("openat", "ABCDEFGH.PAL", "EILSEQ"),
       3,
       "cannot create \"ABCDEFGH.PAL\""},
      {"the list's rename",
       archive,
       {},
       failing("rename,renameat,renameat2", "$filelst.txt.new", "EIO"),
       3,
       "cannot write filelst.txt"},
      {"a break",
       BuildArchive(many),
       {},
       [](const ScratchDir& dir, std::string&) {
         const int status = RunIntoFiles(dir, SignalAtThirdMember(SIGTERM));
         return std::pair{WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status),
                          dir.Read(".err")};
       },
       128 + SIGTERM,
       "broken off by SIGTERM after"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (!c.archive.empty()) dir.Write("Kavlen2.dat", c.archive);
    for (const std::string& name : c.there) dir.Write(name, "the user's");
    std::string why;
    const auto [code, err] = c.run(dir, why);
    if (!why.empty()) {
      std::cout << c.what << ": not run, " << why << "\n";
      continue;
    }
    EXPECT_EQ(code, c.exitCode) << err;
    EXPECT_TRUE(err.starts_with("unpacker: " + c.first)) << err;
    const std::vector<std::string> lines = testing_support::Lines(err);
    EXPECT_GE(lines.size(), 2u) << err;  // what to do, or what was kept, goes on its own line
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.starts_with("unpacker: ")) << line;
      EXPECT_LE(line.size(), 80u) << line;
    }
    for (const std::string& name : c.there) {
      EXPECT_EQ(dir.Read(name), "the user's") << name;
    }
    if (!c.archive.empty()) {
      EXPECT_EQ(dir.Read("Kavlen2.dat"), c.archive);
    }
  }
}

}  // namespace
