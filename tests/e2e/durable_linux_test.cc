// What reaches the disk before each program says it is done, read from a trace of its calls: a
// power cut at any moment leaves the old archive or the whole new one, and no list or a list
// whose every member is whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::ScratchDir;

// The run's calls on the directory and on the files it creates, in order, by file name: "lock",
// "create", "flush" (fsync), "flush the file system" (syncfs), "rename", "remove", and "All done"
// for the write that shows it. Descriptors are followed from their open to their close.
std::vector<std::string> TracedRun(const ScratchDir& dir, const char* program,
                                   const std::string& environment = {}) {
  const std::string trace = dir / ".trace";
  // LeakSanitizer cannot look at a traced program; the sanitizer build leaves it out here.
  const std::string command =
      "cd '" + dir.path() + "' && " + environment +
      " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 strace -qq "
      "-s 4096 -e trace=openat,close,flock,fsync,syncfs,rename,unlink,unlinkat,"
      "write -o '" +
      trace + "' '" + program + "' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  static const std::regex open(R"re(^openat\(AT_FDCWD, "([^"]*)", ([^,)]*).*= (\d+)$)re");
  static const std::regex onDescriptor(R"re(^(close|flock|fsync|syncfs)\((\d+)[,)].*= 0$)re");
  static const std::regex rename(R"re(^rename\("([^"]*)", "([^"]*)"\) = 0$)re");
  static const std::regex remove(R"re(^unlink(?:at\(AT_FDCWD, |\()"([^"]*)"(?:, 0)?\) +=  *0$)re");
  std::map<std::string, std::string> names;  // descriptor to name
  std::vector<std::string> calls;
  std::istringstream lines(dir.Read(".trace"));
  testing_support::RemoveFile(trace);
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, m, open)) {
      names[m[3]] = m[1];
      if (m[2].str().find("O_CREAT") != std::string::npos) calls.push_back("create " + m[1].str());
    } else if (std::regex_match(line, m, onDescriptor)) {
      const std::string name = names.count(m[2]) ? names[m[2]] : "fd " + m[2].str();
      if (m[1] == "close")
        names.erase(m[2]);
      else if (m[1] == "flock")
        calls.push_back("lock " + name);
      else if (m[1] == "fsync")
        calls.push_back("flush " + name);
      else
        calls.push_back("flush the file system");
    } else if (std::regex_match(line, m, rename)) {
      calls.push_back("rename " + m[1].str() + " to " + m[2].str());
    } else if (std::regex_match(line, m, remove)) {
      calls.push_back("remove " + m[1].str());
    } else if (line.starts_with("write(1, ") && line.find("All done") != std::string::npos) {
      calls.push_back("All done");
    }
  }
  return calls;
}

bool HaveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// The new archive is flushed before the rename; after it, the still open archive once more (a
// FAT file system writes the moved entry only with the file), then the directory; only then
// "All done....".
TEST(DurableTest, TheNewArchiveAndItsNameReachTheDiskBeforeAllDone) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  dir.Write("Kavlen2.dat", "old");
  EXPECT_EQ(TracedRun(dir, REPACKER_PATH),
            (std::vector<std::string>{
                "lock .", "create $Kavlen2.tmp", "create $Kavlen2.dat.new",
                "flush $Kavlen2.dat.new", "rename $Kavlen2.dat.new to Kavlen2.dat",
                "flush $Kavlen2.dat.new", "flush .", "remove $Kavlen2.tmp", "All done"}));
}

// On FAT a rename over a file may free the old file's clusters on the disk before the new entry
// is there: the old archive is moved aside, the new one renamed to the free name, and the old
// removed, each step with its file and the directory flushed, before "All done....".
TEST(DurableTest, OnFatTheOldArchiveStepsAsideUntilTheNewOneIsOnTheDisk) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  dir.Write("Kavlen2.dat", BuildArchive({{"OLD", "old"}}));
  EXPECT_EQ(
      TracedRun(dir, REPACKER_PATH, "LD_PRELOAD=" SLOW_CALLS_PATH " KAVLEN_FAT_VOLUME=1"),
      (std::vector<std::string>{
          "lock .", "create $Kavlen2.tmp", "create $Kavlen2.dat.new", "flush $Kavlen2.dat.new",
          "rename Kavlen2.dat to $Kavlen2.dat.old", "flush $Kavlen2.dat.old", "flush .",
          "rename $Kavlen2.dat.new to Kavlen2.dat", "flush $Kavlen2.dat.new", "flush .",
          "remove $Kavlen2.dat.old", "flush .", "remove $Kavlen2.tmp", "All done"}));
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"A.SHP", "a"}}));
}

// A recovered archive reaches the disk before its new name does: the work file is flushed, then
// renamed, then flushed once more (FAT writes the moved entry with the file) with the directory;
// on FAT the damaged archive it replaces is first moved to its own name in flushed steps. Only
// then does the unpack begin.
TEST(DurableTest, ARecoveredArchiveIsFlushedBeforeItsRename) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::string archive = BuildArchive({{"A", "a"}});
  const std::vector<std::string> unpack = {"create $filelst.txt.new",
                                           "create A",
                                           "flush the file system",
                                           "flush $filelst.txt.new",
                                           "rename $filelst.txt.new to filelst.txt",
                                           "flush $filelst.txt.new",
                                           "flush ."};
  {
    ScratchDir dir;
    dir.Write("$Kavlen2.dat.new", archive);
    std::vector<std::string> expected = {"lock .", "flush $Kavlen2.dat.new",
                                         "rename $Kavlen2.dat.new to Kavlen2.dat",
                                         "flush Kavlen2.dat", "flush ."};
    expected.insert(expected.end(), unpack.begin(), unpack.end());
    EXPECT_EQ(TracedRun(dir, UNPACKER_PATH), expected);
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
  }
  ScratchDir dir;
  dir.Write("Kavlen2.dat", archive.substr(0, 10));
  dir.Write("$Kavlen2.dat.new", archive);
  std::vector<std::string> expected = {"lock .",
                                       "flush $Kavlen2.dat.new",
                                       "rename Kavlen2.dat to $Kavlen2.dat.damaged",
                                       "flush $Kavlen2.dat.damaged",
                                       "flush .",
                                       "rename $Kavlen2.dat.new to Kavlen2.dat",
                                       "flush Kavlen2.dat",
                                       "flush ."};
  expected.insert(expected.end(), unpack.begin(), unpack.end());
  EXPECT_EQ(TracedRun(dir, UNPACKER_PATH, "LD_PRELOAD=" SLOW_CALLS_PATH " KAVLEN_FAT_VOLUME=1"),
            expected);
  EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
  EXPECT_EQ(dir.Read("$Kavlen2.dat.damaged"), archive.substr(0, 10));
}

// On FAT a step of the replace that fails stops the run at its own place, with the old archive
// still in place and the new one removed: here a directory stands under the backup's name.
TEST(DurableTest, OnFatAFailedStepOfTheReplaceKeepsTheOldArchive) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  const std::string old = BuildArchive({{"OLD", "old"}});
  dir.Write("Kavlen2.dat", old);
  ASSERT_TRUE(testing_support::MakeDirectory(dir / "$Kavlen2.dat.old"));
  testing_support::RunOptions options;
  options.env = {"LD_PRELOAD=" SLOW_CALLS_PATH, "KAVLEN_FAT_VOLUME=1",
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  const testing_support::RunResult r = testing_support::Repack(dir, options);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_TRUE(r.out.ends_with("Runtime error 005 at 0028:00C1.\r\n")) << r.out;
  EXPECT_EQ(r.err,
            "repacker: putting the new archive in place of \"Kavlen2.dat\" failed:\n"
            "repacker: DOS error 5 (access denied)\n"
            "repacker: the old Kavlen2.dat is kept as it was\n"
            "repacker: $Kavlen2.dat.new was removed; $Kavlen2.tmp goes with the next repack\n");
  EXPECT_EQ(dir.Read("Kavlen2.dat"), old);
  EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
}

// The old list is gone from the disk before any member is rewritten. Every member and the list
// reach the disk before the list is renamed into place (the file
// system, then the list itself, whose flush is the one a FUSE file system carries out), and the
// list once more and the directory after it.
TEST(DurableTest, TheMembersAndTheListReachTheDiskBeforeTheListIsPutInPlace) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ScratchDir dir;
  dir.Write("Kavlen2.dat", BuildArchive({{"A", "aaa"}, {"B", "b"}}));
  dir.Write("filelst.txt", "an old list");
  EXPECT_EQ(TracedRun(dir, UNPACKER_PATH),
            (std::vector<std::string>{
                "lock .", "create $filelst.txt.new", "remove filelst.txt", "flush .", "create A",
                "create B", "flush the file system", "flush $filelst.txt.new",
                "rename $filelst.txt.new to filelst.txt", "flush $filelst.txt.new", "flush ."}));
}

// A directory that may be written but not read (mode 0333) can be neither locked nor flushed:
// both programs go on without, to their end. Root reads every directory, so the runs are made
// as another user.
TEST(DurableTest, ADirectoryThatCannotBeReadIsNeitherLockedNorFlushedAndTheRunsComplete) {
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv to run the programs as another user";
  ScratchDir dir;
  const std::string archive = BuildArchive({{"A", "aaa"}, {"B", "b"}});
  dir.Write("Kavlen2.dat", archive);
  const std::string as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (std::system((as + "test -x '" + UNPACKER_PATH + "'").c_str()) != 0)
    GTEST_SKIP() << "the programs are not executable by user 65534 here";
  ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((dir / "Kavlen2.dat").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0333), 0);
  const std::string in = "cd '" + dir.path() + "' && " + as;
  EXPECT_EQ(std::system((in + "'" + UNPACKER_PATH + "' >/dev/null").c_str()), 0);
  EXPECT_EQ(std::system((in + "'" + REPACKER_PATH + "' >/dev/null").c_str()), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EQ(dir.Read("Kavlen2.dat"), archive);
  EXPECT_EQ(dir.Read("filelst.txt"), ListOf({"A", "B"}));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"A", "B", "Kavlen2.dat", "filelst.txt"}));
}

// A listed file that is there, ordinary and writable by its mode, but another user's, which the
// run may not open: "Missing", said as what it is, not as a file that is not there.
TEST(DurableTest, AListedFileTheUserMayNotOpenIsSaidAsThat) {
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv to run the repacker as another user";
  ScratchDir dir;
  const std::string as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (std::system((as + "test -x '" + REPACKER_PATH + "'").c_str()) != 0)
    GTEST_SKIP() << "the programs are not executable by user 65534 here";
  dir.Write("A.SHP", "a");
  dir.Write("B.SHP", "root's own");
  dir.Write("filelst.txt", ListOf({"A.SHP", "B.SHP"}));
  for (const char* name : {"", "/A.SHP", "/filelst.txt"})
    ASSERT_EQ(chown((dir.path() + name).c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((dir / "B.SHP").c_str(), 0600), 0);
  const std::string before = dir.Snapshot();
  const std::string err = dir / ".err";
  const int status = std::system(("cd '" + dir.path() + "' && " + as + "env TERM=dumb '" +
                                  REPACKER_PATH + "' >/dev/null 2>'" + err + "'")
                                     .c_str());
  const std::string said = testing_support::ReadFile(err);
  testing_support::RemoveFile(err);
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("filelst.txt line 2: \"B.SHP\" cannot be opened by you\n"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("there is no file"), std::string::npos) << said;
  EXPECT_EQ(dir.Snapshot(), before);
}

}  // namespace
