// The built repacker against what only Linux gives: a pending SIGINT at start, a small mounted
// disk and a file-size limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "host/files.h"
#include "tests/support/programs.h"
#include "tests/support/repacker_screen.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ListOf;
using testing_support::PictureWithTitle;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::SmallDisk;

using testing_support::Repack;
using testing_support::Unpack;

TEST(RepackerPosixTest, BreakAtStartEndsWith255AndTheOldArchiveStays) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  dir.Write("Kavlen2.dat", "old");
  RunOptions options;
  options.interruptAtStart = true;
  RunResult r = Repack(dir, options);
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, PictureWithTitle({"", "Checking list integrity.....", "^C"}));
  EXPECT_EQ(dir.Read("Kavlen2.dat"), "old");
}

// Ctrl-C in the middle of each pass, given by a preloaded stand-in (slow_calls) at a chosen
// open or flush: the pass stops within a few files of it, not at its next console line.
TEST(RepackerPosixTest, BreakInEveryPassStopsItThereWith255AndTheOldArchiveStays) {
  // Far more names than the workers open beside the pass before they stop at a break, so that a
  // stop at the break is told from a pass that ran on to its end.
  constexpr int kMembers = 20000;
  ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < kMembers; ++i) {
    names.push_back("M" + std::to_string(i) + ".SHP");
    dir.Write(names.back(), "m");
  }
  dir.Write("filelst.txt", ListOf(names));
  const std::string count = std::to_string(kMembers);
  struct Case {
    const char* what;
    std::vector<std::string> env;
    std::vector<std::string> rows;  // below the title band
    int breakAtOpen;                // the member open at which the break came; 0: none
  } cases[] = {
      // The check looks at each member by its status, the copy opens it; the offsets pass
      // looks at none: it is broken off as it opens the list, its third opening.
      {"the check pass",
       {"KAVLEN_COUNT_LOOKS=1", "KAVLEN_BREAK_AT=100"},
       {"", "Checking list integrity.....", "^C"},
       100},
      {"the names pass",
       {"KAVLEN_SLOW_SUFFIX=$Kavlen2.tmp", "KAVLEN_BREAK_AT=1"},
       {"", "Checking list integrity..... ok", "Creating header.............", "^C"},
       0},
      {"the offsets pass",
       {"KAVLEN_SLOW_SUFFIX=filelst.txt", "KAVLEN_BREAK_AT=3"},
       {"", "Checking list integrity..... ok",
        "Creating header............. done (" + count + " SHP + 1 blank entry)",
        "Adjusting header............", "^C"},
       0},
      {"the copy", {"KAVLEN_BREAK_AT=100"}, {}, 100},
      {"the new archive's flush, before its rename",
       {"KAVLEN_BREAK_IN_FSYNC=1", "KAVLEN_SLOW_FSYNC_US=200000"},
       {"", "Checking list integrity..... ok",
        "Creating header............. done (" + count + " SHP + 1 blank entry)",
        "Adjusting header............ done", "Creating dat file........... " + count, "^C"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("Kavlen2.dat", "the old archive");
    RunOptions options;
    options.env = c.env;  // first: the case's own suffix wins over the default
    options.env.insert(options.env.end(), {"LD_PRELOAD=" SLOW_CALLS_PATH, "KAVLEN_SLOW_SUFFIX=.SHP",
                                           "KAVLEN_OPENS_FILE=" + dir / ".opens",
                                           "ASAN_OPTIONS=verify_asan_link_order=0"});
    const RunResult r = Repack(dir, options);
    EXPECT_EQ(r.exitCode, 255) << r.out;
    if (!c.rows.empty()) {
      EXPECT_EQ(r.out, PictureWithTitle(c.rows));
    } else {  // the copy's row shows how many members were copied when the break came, if any:
              // its workers read far ahead of it
      const std::string done =
          PictureWithTitle({"", "Checking list integrity..... ok",
                            "Creating header............. done (" + count + " SHP + 1 blank entry)",
                            "Adjusting header............ done"});
      std::smatch copied;
      const std::string rest = r.out.substr(std::min(done.size(), r.out.size()));
      ASSERT_TRUE(r.out.starts_with(done) &&
                  std::regex_match(rest, copied,
                                   std::regex("Creating dat file\\.{11}( ([0-9]+))?\n\\^C\n")))
          << r.out;
      if (copied[2].matched) {
        EXPECT_LT(std::stoi(copied[2]), kMembers / 2);
      }
    }
    EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
    if (c.breakAtOpen > 0) {
      // Within a look-ahead's stretch of the break, far from the pass's end.
      const int opens = std::stoi(dir.Read(".opens"));
      EXPECT_LT(opens, c.breakAtOpen + kMembers / 2) << opens << " opens";
    }
  }
}

// A break during the copy, or during the new archive's flush before its rename, over an archive
// that the unpacker reads but that is not laid out as the repacker writes it, or over none: the
// stop removes the new archive it made, and the next run of either program leaves the user's
// archive byte for byte as it was (or makes none).
TEST(RepackerPosixTest, ABreakRemovesTheNewArchiveSoThatTheNextRunKeepsTheUsersOwn) {
  constexpr int kMembers = 300;
  std::vector<std::string> names;
  for (int i = 0; i < kMembers; ++i) names.push_back("M" + std::to_string(i) + ".SHP");
  std::vector<std::pair<std::string, std::string>> archives =
      testing_support::ForeignLayouts({{"OLD1.SHP", "the user's first"}, {"OLD2.SHP", "second"}});
  archives.emplace_back("no archive", "");
  struct Stop {
    const char* what;
    std::vector<std::string> env;
  } stops[] = {
      // The copy's are the only opens of the members (the check looks at each by its status).
      {"during the copy", {"KAVLEN_SLOW_SUFFIX=.SHP", "KAVLEN_BREAK_AT=50"}},
      {"during the new archive's flush",
       {"KAVLEN_BREAK_IN_FSYNC=1", "KAVLEN_SLOW_FSYNC_US=100000"}},
  };
  for (const Stop& stop : stops) {
    for (const auto& [layout, archive] : archives) {
      for (const char* next : {UNPACKER_PATH, REPACKER_PATH}) {
        SCOPED_TRACE(std::string(stop.what) + ", " + layout + ", then " + next);
        ScratchDir dir;
        for (const std::string& name : names) dir.Write(name, "m");
        dir.Write("filelst.txt", ListOf(names));
        if (!archive.empty()) dir.Write("Kavlen2.dat", archive);
        RunOptions options;
        options.env = stop.env;
        options.env.insert(options.env.end(), {"LD_PRELOAD=" SLOW_CALLS_PATH,
                                               "ASAN_OPTIONS=verify_asan_link_order=0"});
        const RunResult r = Repack(dir, options);
        EXPECT_EQ(r.exitCode, 255) << r.out;
        EXPECT_TRUE(r.out.find("Creating dat file") != std::string::npos && r.out.ends_with("^C\n"))
            << r.out;
        EXPECT_EQ(r.err, std::string("repacker: broken off by Ctrl-C\nrepacker: ") +
                             (archive.empty() ? "no Kavlen2.dat was made"
                                              : "the old Kavlen2.dat is kept as it was") +
                             "\nrepacker: $Kavlen2.dat.new was removed; $Kavlen2.tmp goes with "
                             "the next repack\n");
        EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
        // The next run: an unpack, or a repack that finds no list after its start.
        if (std::string(next) == REPACKER_PATH) testing_support::RemoveFile(dir / "filelst.txt");
        const RunResult after = testing_support::Run(next, dir.path(), RunOptions{});
        EXPECT_EQ(after.exitCode, archive.empty() || std::string(next) == REPACKER_PATH ? 1 : 0)
            << after.err;
        EXPECT_EQ(after.err.find("in its place"), std::string::npos) << after.err;
        if (archive.empty()) {
          EXPECT_FALSE(dir.Has("Kavlen2.dat"));
        } else {
          EXPECT_TRUE(dir.Read("Kavlen2.dat") == archive) << "the user's archive is gone";
        }
      }
    }
  }
}

// SIGTERM or SIGQUIT ends the run by the signal, without a terminal after writing the picture as
// it stands. In the check the old archive is all there is; in the copy the new archive, whole as
// far as it got, goes with the run, so that no later run takes it for finished.
TEST(RepackerPosixTest, TerminationWritesThePictureAsItStandsAndLeavesNoNewArchive) {
  ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("M" + std::to_string(i) + ".SHP");
    dir.Write(names.back(), std::string(100 + i, 'm'));
  }
  dir.Write("filelst.txt", ListOf(names));
  // The check looks at every member once by its status and the copy opens it once: the 100th
  // of those calls is in the check, the 400th in the copy.
  for (const int at : {100, 400})
    for (int signal : {SIGTERM, SIGQUIT}) {
      SCOPED_TRACE(std::to_string(signal) + " at open " + std::to_string(at));
      dir.Write("Kavlen2.dat", "the old archive");
      RunOptions options;
      options.env = {"LD_PRELOAD=" SLOW_CALLS_PATH,
                     "KAVLEN_SLOW_SUFFIX=.SHP",
                     "KAVLEN_COUNT_LOOKS=1",
                     "KAVLEN_BREAK_AT=" + std::to_string(at),
                     "KAVLEN_SIGNAL=" + std::to_string(signal),
                     "ASAN_OPTIONS=verify_asan_link_order=0"};
      const RunResult r = Repack(dir, options);
      EXPECT_EQ(r.exitCode, 128 + signal);
      if (at == 100)
        EXPECT_EQ(r.out, PictureWithTitle({"", "Checking list integrity....."}));
      else
        EXPECT_NE(r.out.find("Creating dat file..."), std::string::npos) << r.out;
      EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
      EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
      // The next run of either program finds the archive as the user had it.
      EXPECT_EQ(Unpack(dir).exitCode, 4);
      EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
    }
}

// A full disk in the copy: the old archive stays where there was one, and neither work file is
// left to take the room the user must make; the words name the old archive only where it is.
// Standard output that takes nothing (here a full device) loses the help text or the screen's
// picture: said on standard error and ended with 101, as a console write to a full disk ended a
// DOS program; the new archive of a run is in place all the same.
TEST(RepackerPosixTest, StandardOutputThatTakesNothingIsSaidAndEndsWith101) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  const std::string err = dir / ".err";
  const auto run = [&](const std::string& args) {
    const int status = std::system(("cd '" + dir.path() + "' && TERM=dumb '" + REPACKER_PATH +
                                    "' " + args + " >/dev/full 2>'" + err + "'")
                                       .c_str());
    return WEXITSTATUS(status);
  };
  for (const char* request : {"--help", "--version"}) {
    SCOPED_TRACE(request);
    EXPECT_EQ(run(request), 101);
    EXPECT_EQ(testing_support::ReadFile(err),
              "repacker: standard output failed: its text was lost\n");
    EXPECT_FALSE(dir.Has("Kavlen2.dat"));
  }
  EXPECT_EQ(run(""), 101);
  EXPECT_EQ(testing_support::ReadFile(err),
            "repacker: standard output failed: the screen's picture was lost\n"
            "repacker: the new Kavlen2.dat is in place all the same\n");
  EXPECT_EQ(dir.Read("Kavlen2.dat"), testing_support::BuildArchive({{"A.SHP", "a"}}));
}

TEST(RepackerPosixTest, FullDiskStopsWith101KeepsTheOldArchiveAndLeavesNoWorkFile) {
  for (const bool archive : {true, false}) {
    SCOPED_TRACE(archive ? "an old archive" : "no archive");
    ScratchDir outer;
    SmallDisk disk(outer, "size=256k");
    if (!disk.mounted())
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.reason()
                   << "); the file-size-limit tests cover full disks instead";
    const std::string& mountPoint = disk.path();
    testing_support::WriteFile(mountPoint + "/M.SHP", std::string(100 * 1024, 'm'));
    testing_support::WriteFile(mountPoint + "/filelst.txt", ListOf({"M.SHP"}));
    // Without an old archive, a filler takes its room.
    const std::string old(100 * 1024, 'o');
    testing_support::WriteFile(mountPoint + (archive ? "/Kavlen2.dat" : "/filler"), old);
    RunResult r = Repack(mountPoint);
    EXPECT_EQ(r.exitCode, 101);
    EXPECT_TRUE(
        r.out.ends_with("Creating dat file...........\nRuntime error 101 at 0029:001E.\r\n"))
        << r.out;
    EXPECT_EQ(r.err, std::string(
                         "repacker: the disk is full: $Kavlen2.dat.new needs 102,438 bytes on it") +
                         (archive ? ",\nrepacker: beside the old Kavlen2.dat until it replaces it\n"
                                    "repacker: the old Kavlen2.dat is kept as it was\n"
                                  : "\nrepacker: no Kavlen2.dat was made\n") +
                         "repacker: $Kavlen2.dat.new and $Kavlen2.tmp were removed\n"
                         "repacker: make room and run again\n");
    if (archive) {
      EXPECT_EQ(testing_support::ReadFile(mountPoint + "/Kavlen2.dat"), old);
    }
    EXPECT_EQ(testing_support::Exists(mountPoint + "/Kavlen2.dat"), archive);
    EXPECT_FALSE(testing_support::Exists(mountPoint + "/$Kavlen2.dat.new"));
    EXPECT_FALSE(testing_support::Exists(mountPoint + "/$Kavlen2.tmp"));
    EXPECT_EQ(testing_support::ReadFile(mountPoint + "/M.SHP"), std::string(100 * 1024, 'm'));
  }
}

// The disk full as the directory's work file is written: the words name the bytes it needs, the
// count and one entry for each name and the closing one, and the work file, which could not be
// written whole, is removed.
TEST(RepackerPosixTest, FullDiskAtTheDirectorysWorkFileNamesTheBytesItNeeds) {
  const struct {
    int names;
    const char* needed;
  } cases[] = {{3, "72"}, {100, "1,721"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names);
    ScratchDir outer;
    SmallDisk disk(outer, "size=64k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << disk.reason();
    std::vector<std::string> names;
    for (int i = 0; i < c.names; ++i) {
      names.push_back("M" + std::to_string(i) + ".SHP");
      testing_support::WriteFile(disk / names.back(), "");
    }
    testing_support::WriteFile(disk / "filelst.txt", ListOf(names));
    testing_support::WriteFile(disk / "Kavlen2.dat", "old");
    // Every page of the disk taken, so that the first write of a new file finds none.
    FILE* filler = std::fopen((disk / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    const RunResult r = Repack(disk.path());
    EXPECT_EQ(r.exitCode, 101);
    // The directory goes out in one block, whose first write is the count's.
    EXPECT_TRUE(r.out.ends_with("Runtime error 101 at 0020:004B.\r\n")) << r.out;
    EXPECT_EQ(r.err, std::string("repacker: the disk is full: $Kavlen2.tmp needs ") + c.needed +
                         " bytes on it\nrepacker: the old Kavlen2.dat is kept as it was\n"
                         "repacker: $Kavlen2.tmp was removed\nrepacker: make room and run again\n");
    EXPECT_EQ(testing_support::ReadFile(disk / "Kavlen2.dat"), "old");
    EXPECT_FALSE(testing_support::Exists(disk / "$Kavlen2.tmp"));
  }
}

// A file whose name differs from a work file's in letter case alone is someone else's where
// names keep their case: a run, and a stop after the new archive was made, leave it byte for
// byte and say so once, in a line that fits 80 columns.
TEST(RepackerPosixTest, AFileSpelledLikeAWorkFileIsLeftAloneAndSaidOnce) {
  const std::map<std::string, std::string> others = {{"$KAVLEN2.TMP", "the user's own file"},
                                                     {"$kavlen2.dat.new", "and another"}};
  const std::string said =
      "repacker: \"$KAVLEN2.TMP\" was left alone: the work file is $Kavlen2.tmp\n"
      "repacker: \"$kavlen2.dat.new\" was left alone: the work file is $Kavlen2.dat.new\n";
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "broken off in the flush" : "a whole run");
    ScratchDir dir;
    dir.Write("A.SHP", "a");
    dir.Write("filelst.txt", ListOf({"A.SHP"}));
    dir.Write("Kavlen2.dat", "old");
    for (const auto& [name, bytes] : others) dir.Write(name, bytes);
    RunOptions options;
    if (broken)
      options.env = {"LD_PRELOAD=" SLOW_CALLS_PATH, "KAVLEN_BREAK_IN_FSYNC=1",
                     "KAVLEN_SLOW_FSYNC_US=100000", "ASAN_OPTIONS=verify_asan_link_order=0"};
    const RunResult r = Repack(dir, options);
    EXPECT_EQ(r.exitCode, broken ? 255 : 0);
    EXPECT_EQ(r.err, said + (broken ? "repacker: broken off by Ctrl-C\n"
                                      "repacker: the old Kavlen2.dat is kept as it was\n"
                                      "repacker: $Kavlen2.dat.new was removed; $Kavlen2.tmp goes "
                                      "with the next repack\n"
                                    : ""));
    for (std::size_t line = 0, end; (end = said.find('\n', line)) != std::string::npos;
         line = end + 1)
      EXPECT_LE(end - line, 80u);
    for (const auto& [name, bytes] : others) EXPECT_EQ(dir.Read(name), bytes) << name;
    EXPECT_EQ(dir.Read("Kavlen2.dat"),
              broken ? "old" : testing_support::BuildArchive({{"A.SHP", "a"}}));
    EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
  }
}

// A list from someone else may name files outside the directory, straight or through a link
// laid out beside it: each is "Missing", and none of them is even opened.
TEST(RepackerPosixTest, NamesOfFilesOutsideTheDirectoryAreMissingAndNeverOpened) {
  ScratchDir outer;
  const std::string mod = outer / "mod";
  ASSERT_TRUE(testing_support::MakeDirectory(mod));
  testing_support::WriteFile(outer / "KEY.TXT", "the user's private file");
  testing_support::WriteFile(mod + "/A.SHP", "a");
  ASSERT_TRUE(testing_support::MakeSymlink("../KEY.TXT", mod + "/LINK.TXT"));
  ASSERT_TRUE(testing_support::MakeSymlink(outer / "KEY.TXT", mod + "/ABS.TXT"));
  struct Case {
    std::string name;
    const char* suffix;  // of the outside file's path, whose opens are counted
  } cases[] = {
      {"../KEY.TXT", "KEY.TXT"},
      {"/etc/passwd", "passwd"},
      {"LINK.TXT", "KEY.TXT"},
      {"ABS.TXT", "KEY.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::WriteFile(mod + "/filelst.txt", ListOf({"A.SHP", c.name}));
    testing_support::WriteFile(mod + "/Kavlen2.dat", "the old archive");
    RunOptions options;
    options.env = {"LD_PRELOAD=" SLOW_CALLS_PATH, std::string("KAVLEN_SLOW_SUFFIX=") + c.suffix,
                   "KAVLEN_OPENS_FILE=" + outer / "opens", "ASAN_OPTIONS=verify_asan_link_order=0"};
    const RunResult r = Repack(mod, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, PictureWithTitle({"", "Checking list integrity.....",
                                       "ERROR! Missing :" + c.name, "", "1 missing file(s)",
                                       "Program has stopped, do to physical missing file(s), "
                                       "which are in the list."}));
    EXPECT_EQ(outer.Read("opens"), "0\n");
    EXPECT_EQ(testing_support::ReadFile(mod + "/Kavlen2.dat"), "the old archive");
  }
}

// A worker thread that cannot be started is done without: whichever thread creation fails first,
// the run ends as with every thread, with the same archive.
TEST(RepackerPosixTest, ThreadsThatCannotStartLeaveTheArchiveAsItIs) {
  ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    names.push_back("T" + std::to_string(i) + ".SHP");
    // Mostly small members, which the copy's workers read, and now and then a large one.
    dir.Write(names.back(), std::string(i % 500 == 7 ? 70000 + i : i % 61, static_cast<char>(i)));
  }
  dir.Write("filelst.txt", ListOf(names));
  const RunResult all = testing_support::Run(REPACKER_PATH, dir.path(), RunOptions{});
  ASSERT_EQ(all.exitCode, 0) << all.out;
  const std::string archive = dir.Read("Kavlen2.dat");
  for (int left : {0, 1, 2, 3, 5, 8, 15, 16, 17, 30, 40}) {
    testing_support::RemoveFile(dir / "Kavlen2.dat");
    RunOptions options;
    // The sanitizers' runtimes come first in a program built with them; the preload follows.
    options.env = {std::string("LD_PRELOAD=") + SLOW_CALLS_PATH,
                   "KAVLEN_THREADS_LEFT=" + std::to_string(left),
                   "ASAN_OPTIONS=verify_asan_link_order=0"};
    const RunResult r = testing_support::Run(REPACKER_PATH, dir.path(), options);
    EXPECT_EQ(r.exitCode, 0) << left << ": " << r.err;
    EXPECT_EQ(r.out, all.out) << left;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive) << left;
  }
}

// Each error stop by its cause: the screen ends with the stop's line as ever, the exit code is its
// number, standard error says in a few plain lines what went wrong, what was kept and what to
// do, and none of the user's files changed.
TEST(RepackerPosixTest, EveryErrorStopIsExplainedByItsCauseAndKeepsTheUsersFiles) {
  const std::string kept =
      "repacker: the old Kavlen2.dat is kept as it was\nrepacker: $Kavlen2.tmp goes with the next "
      "repack\n";
  struct Case {
    const char* what;
    std::function<void(const ScratchDir&, RunOptions&)> prepare;
    int exitCode;
    std::string lastRows;  // the screen's last rows and the stop's line
    std::string err;
  } cases[] = {
      {"a read-only archive",
       [](const ScratchDir& d, RunOptions&) {
         ASSERT_EQ(chmod((d / "Kavlen2.dat").c_str(), 0444), 0);
       },
       5, "Creating dat file...........\nRuntime error 005 at 0028:003D.\r\n",
       "repacker: Kavlen2.dat is marked read-only, so it cannot be replaced\n" + kept +
           "repacker: make it writable and run again\n"},
      {"another run at work", [](const ScratchDir&, RunOptions&) {}, 5,
       "KAVLEN II KAVLEN2.DAT RE-PACKER.          Dato 25/07/01 \u2551\n"
       "\u2551        Made in 2001 for the game's modders. Use it at your own risk.         "
       "\u2551\n"
       "\u255a" +
           testing_support::Repeat("\u2550", 78) + "\u255d\nRuntime error 005 at 0001:0046.\r\n",
       "repacker: another repacker or unpacker is at work in this directory\n"
       "repacker: it holds the directory locked; nothing was written\n"
       "repacker: wait for it to end and run again\n"},
      {"a file-size limit", [](const ScratchDir&, RunOptions& o) { o.fileSizeLimit = 2048; }, 101,
       "Creating dat file...........\nRuntime error 101 at 0029:001E.\r\n",
       "repacker: a file-size limit (ulimit -f) stopped the writing of $Kavlen2.dat.new\n"
       "repacker: it needs 5,038 bytes, and the limit is 2,048\n"
       "repacker: the old Kavlen2.dat is kept as it was\n"
       "repacker: $Kavlen2.dat.new and $Kavlen2.tmp were removed\n"
       "repacker: raise the limit and run again\n"},
      {"offsets beyond 2 GiB",
       [](const ScratchDir& d, RunOptions&) {
         ASSERT_TRUE(testing_support::ResizeFile(d / "A.SHP", 2147483647LL - 10));  // sparse
       },
       215, "Adjusting header............\nRuntime error 215 at 0021:00A8.\r\n",
       "repacker: the listed files add up to more than 2,147,483,647 bytes (2 GiB),\n"
       "repacker: the most an archive's offsets reach\n" +
           kept + "repacker: take files out of the list and run again\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("A.SHP", std::string(5000, 'a'));
    dir.Write("filelst.txt", ListOf({"A.SHP"}));
    dir.Write("Kavlen2.dat", "the old archive");
    RunOptions options;
    c.prepare(dir, options);
    const std::string before = dir.Snapshot();
    // The lock another run would hold, for the case that needs it; the others run unlocked.
    host::FileHandle lock = host::kNoFile;
    if (std::string(c.what) == "another run at work") {
      ASSERT_EQ(host::LockDirectory(dir.path(), lock), 0);
    }
    const RunResult r = Repack(dir, options);
    if (lock != host::kNoFile) host::CloseQuietly(lock);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(r.out.ends_with(c.lastRows)) << r.out;
    EXPECT_EQ(r.err, c.err);
    // Only the directory's work file is new, and on a full disk not even that; every file of
    // the user's is as it was.
    EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
    if (c.exitCode == 101) {
      EXPECT_FALSE(dir.Has("$Kavlen2.tmp"));
    }
    testing_support::RemoveFile(dir / "$Kavlen2.tmp");
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// A directory the user may not write: the words say so, and that nothing was made, rather than
// give a DOS error and work files that are not there. Root writes every directory, so the runs
// are made as another user.
TEST(RepackerPosixTest, ADirectoryTheUserMayNotWriteIsSaidAndNothingIsMade) {
  if (geteuid() != 0 || std::system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv to run the repacker as another user";
  const std::string as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (std::system((as + "test -x '" + REPACKER_PATH + "'").c_str()) != 0)
    GTEST_SKIP() << "the repacker is not executable by user 65534 here";
  for (const bool archive : {true, false}) {
    SCOPED_TRACE(archive ? "an old archive" : "no archive");
    ScratchDir dir, out;
    dir.Write("A.SHP", "a");
    dir.Write("filelst.txt", ListOf({"A.SHP"}));
    if (archive) dir.Write("Kavlen2.dat", "the old archive");
    const std::string before = dir.Snapshot();
    for (const std::string& name : dir.Names())
      ASSERT_EQ(chown((dir / name).c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    const int status = std::system(("cd '" + dir.path() + "' && " + as + "'" + REPACKER_PATH +
                                    "' > '" + out / "out" + "' 2> '" + out / "err" + "'")
                                       .c_str());
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_TRUE(
        out.Read("out").ends_with("Creating header.............\nRuntime error 005 at "
                                  "0020:0031.\r\n"))
        << out.Read("out");
    EXPECT_EQ(
        out.Read("err"),
        std::string("repacker: you may not write in this directory, so nothing was written\n") +
            (archive ? "repacker: Kavlen2.dat is kept as it was\n" : "") +
            "repacker: run where you may write, or have this directory made writable for "
            "you\n");
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// A FIFO under the list's name is refused as the list is opened, as DOS refused a device there:
// the words say the list is no file.
TEST(RepackerPosixTest, AListThatIsAFifoIsSaidToBeNoFile) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("Kavlen2.dat", "the old archive");
  ASSERT_TRUE(testing_support::MakeFifo(dir / "filelst.txt"));
  const std::string before = dir.Snapshot();
  const RunResult r = Repack(dir);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_TRUE(r.out.ends_with("Checking list integrity.....\nRuntime error 005 at 0010:0058.\r\n"))
      << r.out;
  EXPECT_EQ(r.err,
            "repacker: filelst.txt here is no ordinary file, not a list\n"
            "repacker: nothing was written\n"
            "repacker: the list must be a file: put the list in its place and run again\n");
  EXPECT_EQ(dir.Snapshot(), before);
}

}  // namespace
