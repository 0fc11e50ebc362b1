// The built repacker, run in scratch directories: its picture, exit code and the files it leaves.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/files.h"
#include "tests/support/programs.h"
#include "tests/support/repacker_screen.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::AllBytes;
using testing_support::BuildArchive;
using testing_support::HostLines;
using testing_support::Le32;
using testing_support::ListOf;
using testing_support::PictureWithTitle;
using testing_support::RawEntry;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::ScratchDir;

using testing_support::Repack;
using testing_support::Unpack;

using testing_support::kChecked;
using testing_support::SuccessRows;

TEST(RepackerTest, BuildsTheArchiveFromTheListedFiles) {
  ScratchDir dir;
  const std::string a(100, 'a'), b(50, 'b');
  dir.Write("A.SHP", a);
  dir.Write("B.SHP", b);
  dir.Write("filelst.txt", ListOf({"A.SHP", "B.SHP"}));
  dir.Write("Kavlen2.dat", "an older archive");
  RunResult r = Repack(dir);
  EXPECT_EQ(r.out, PictureWithTitle(SuccessRows(2)));
  EXPECT_EQ(r.exitCode, 0);
  const std::string archive = dir.Read("Kavlen2.dat");
  EXPECT_EQ(archive, Le32(3) + RawEntry(55, "A.SHP") + RawEntry(155, "B.SHP") + RawEntry(205, "") + a + b);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"A.SHP", "B.SHP", "Kavlen2.dat", "filelst.txt"}));
}

TEST(RepackerTest, UsageAndVersionRequestsTouchNothingAndOtherArgumentsAreIgnored) {
  ScratchDir dir;
  dir.Write("A.SHP", "x");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  dir.Write("Kavlen2.dat", "the old archive");
  dir.Write("$Kavlen2.tmp", "a leftover a run would remove");
  const std::string before = dir.Snapshot();
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  } cases[] = {
      {{"--help"}, "Usage: repacker"},
      {{"-h"}, "Usage: repacker"},
      {{"-?"}, "Usage: repacker"},
      {{"/?"}, "Usage: repacker"},
      {{"Kavlen2.dat", "/?", "--version"}, "Usage: repacker"},
      {{"--version"}, "repacker 1.01 (25/07/01), kavlen-tools " KAVLEN_PACKAGE_VERSION},
      {{"-x", "--version", "-h"}, "repacker 1.01 (25/07/01), kavlen-tools " KAVLEN_PACKAGE_VERSION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunOptions options;
    options.args = c.args;
    const RunResult r = Repack(dir, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\r\n")), c.firstLine) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.Snapshot(), before);
  }
  RunResult plain = Repack(dir);
  RunOptions options;
  options.args = {"Kavlen2.dat", "--helps", "-v", "?"};
  RunResult withArgs = Repack(dir, options);
  EXPECT_EQ(withArgs.out, plain.out);
  EXPECT_EQ(withArgs.exitCode, 0);
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"A.SHP", "x"}}));
}

TEST(RepackerTest, EmptyListGivesTheTwentyOneByteArchive) {
  ScratchDir dir;
  dir.Write("filelst.txt", "");
  RunResult r = Repack(dir);
  EXPECT_EQ(r.out, PictureWithTitle(SuccessRows(0)));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, HostLines("repacker: warning: filelst.txt names no file, so the new Kavlen2.dat "
                             "holds no members; if that was not meant, put the names back into the "
                             "list and run again\n"));
  EXPECT_EQ(dir.Read("Kavlen2.dat"), Le32(1) + RawEntry(21, ""));
}

TEST(RepackerTest, ListRuleAndFileSizes) {
  const std::string block(4096, '\x5A');
  struct Case {
    const char* what;
    std::string list;
    testing_support::Members members;  // the files as the archive must hold them
    std::string diskName = "";         // the first file's spelling on disk, when it differs
  } cases[] = {
      {"zero-length files", ListOf({"E1", "E2"}), {{"E1", ""}, {"E2", ""}}},
      {"a 4096-byte file and every byte value", ListOf({"BLOCK", "ALL"}), {{"BLOCK", block}, {"ALL", AllBytes()}}},
      {"a 12-character name after a longer line", "ABCDEFGHIJKLMNOP\r\nS.SHP\r\n",
       {{"ABCDEFGHIJKL", "long"}, {"S.SHP", "short"}}},
      {"lines ended by CR alone", "X1\rX2\r", {{"X1", "1"}, {"X2", "2"}}},
      {"a code 26 ends the list", "X1\r\nX2\r\n\x1A" "NOT.THERE\r\n", {{"X1", "1"}, {"X2", "2"}}},
      {"last line without a break", "X1\r\nX2", {{"X1", "1"}, {"X2", "2"}}},
      {"names found without regard to case", ListOf({"lower.shp"}), {{"lower.shp", "L"}}, "LOWER.SHP"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [name, bytes] : c.members) dir.Write(name, bytes);
    if (!c.diskName.empty()) {
      ASSERT_TRUE(testing_support::RenameFile((dir / c.members.front().first), (dir / c.diskName)));
    }
    dir.Write("filelst.txt", c.list);
    RunResult r = Repack(dir);
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive(c.members)) << c.what;
    EXPECT_FALSE(dir.Has("$Kavlen2.tmp")) << c.what;
    EXPECT_FALSE(dir.Has("$Kavlen2.dat.new")) << c.what;
  }
}

TEST(RepackerTest, MissingListStopsWithExitCodeOne) {
  for (bool listIsADirectory : {false, true}) {
    ScratchDir dir;
    dir.Write("A.SHP", "x");
    if (listIsADirectory) {
      ASSERT_TRUE(testing_support::MakeDirectory(dir / "filelst.txt"));
    }
    const std::string before = dir.Snapshot();
    RunResult r = Repack(dir);
    EXPECT_EQ(r.out, PictureWithTitle({"", "Filelst.txt not found...",
                                       "Please put me where the file filelst.txt is present."}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, HostLines("repacker: there is no filelst.txt in this directory, so nothing was "
                               "written; run the repacker in the directory that holds the list and "
                               "the files it names (the unpacker writes them)\n"));
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// Each missing file is named on the screen as the DOS program named it, and explained on
// standard error after it, one plain line each, then the stop.
TEST(RepackerTest, MissingFilesAreAllNamedAndExplainedAndNothingIsWritten) {
  const std::string gone = "there is no file \"GONE.SHP\" in this directory: put it here or "
                           "take the line out of the list";
  auto line = [](int number) { return "filelst.txt line " + std::to_string(number); };
  auto link = [](const std::string& name) {
    return ": \"" + name + "\" is a symbolic link, and the repacker packs no file a link leads to, "
           "so that nothing from elsewhere goes into an archive: put a copy of the file here "
           "under that name";
  };
  auto elsewhere = [](const std::string& name) {
    return ": \"" + name + "\" names no file of this directory (it holds /, \\ or :, or stands "
           "for a directory), and only files here are packed, so that nothing from elsewhere "
           "goes into an archive: copy the file here and list its bare name";
  };
  auto absent = [](const std::string& name) {
    return ": there is no file \"" + name + "\" in this directory: put it here or take the line "
           "out of the list";
  };
  // Windows opens "A.SHP" for "A.SHP." and the null device for "NUL": neither is a file here.
  auto windowsName = [](const std::string& name) {
    return ": \"" + name + "\" ends in a dot or is a device name, which Windows takes for another "
           "file or a device, so it names no file of this directory: rename the file and list the "
           "new name";
  };
  const bool posix = testing_support::kPosixFileKinds;
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> rows;  // from row 7 on
    std::vector<std::string> why;   // on standard error, each behind "repacker: "
  } cases[] = {
      {"one missing", ListOf({"A.SHP", "GONE.SHP"}), {"ERROR! Missing :GONE.SHP"}, {line(2) + ": " + gone}},
      {"three missing, in list order", ListOf({"M1", "A.SHP", "M2", "M3"}),
       {"ERROR! Missing :M1", "ERROR! Missing :M2", "ERROR! Missing :M3"},
       {line(1) + ": there is no file \"M1\" in this directory: put it here or take the line out of the list",
        line(3) + ": there is no file \"M2\" in this directory: put it here or take the line out of the list",
        line(4) + ": there is no file \"M3\" in this directory: put it here or take the line out of the list"}},
      {"an empty line", ListOf({"A.SHP", "", "B.SHP"}), {"ERROR! Missing :"},
       {line(2) + " is empty; every line must name a file: remove the empty line"}},
      {"a line added with LF alone", "A.SHP\r\nB.SHP\n", {"ERROR! Missing :B.SHP", ""},
       {line(2) + " ends in LF alone, so it runs on into the next line and is read as \"B.SHP\\n\"; "
                  "the list needs CR LF line ends: save it with CR LF and run again"}},
      {"a blank at a name's end", ListOf({"A.SHP "}), {"ERROR! Missing :A.SHP"},  // the blank unseen
       {line(1) + ": \"A.SHP \" ends in a blank, which counts as part of the name: remove the "
                  "blank from the line"}},
      {"a name of 13 characters", ListOf({"LONGNAME1.SHP"}), {"ERROR! Missing :LONGNAME1.SH"},
       {line(1) + " holds a name longer than 12 characters, and only \"LONGNAME1.SH\" is read of "
                  "it: give the file a name of at most 12 characters and list that"}},
      {"a read-only file", ListOf({"RO.SHP"}), {"ERROR! Missing :RO.SHP"},
       {line(1) + ": \"RO.SHP\" is there but read-only, and a listed file must be writable: make "
                  "it writable and run again"}},
      {"a directory", ListOf({"SUBDIR"}), {"ERROR! Missing :SUBDIR"},
       {line(1) + ": \"SUBDIR\" is a directory, not a file: list files only"}},
      {"a wildcard name", ListOf({"*.SHP"}), {"ERROR! Missing :*.SHP"},
       {line(1) + ": \"*.SHP\" holds * or ?, which name no one file: rename the file and list "
                  "the new name"}},
      {"a FIFO", ListOf({"PIPE.SHP"}), {"ERROR! Missing :PIPE.SHP"},
       {line(1) + (posix ? ": \"PIPE.SHP\" is there but is no ordinary file: list files only"
                         : ": there is no file \"PIPE.SHP\" in this directory: put it here or "
                           "take the line out of the list")}},
      {"a link to a missing file", ListOf({"LINK.SHP"}), {"ERROR! Missing :LINK.SHP"},
       {line(1) + (posix ? link("LINK.SHP") : ": there is no file \"LINK.SHP\" in this directory: "
                                              "put it here or take the line out of the list")}},
      // Only files of this directory go into an archive: never one a link leads to, nor one a
      // name with a directory or drive part names, even where it is there.
      {"a link to a listed file", ListOf({"A.SHP", "TO_A.SHP"}), {"ERROR! Missing :TO_A.SHP"},
       {line(2) + (posix ? link("TO_A.SHP") : ": there is no file \"TO_A.SHP\" in this "
                                              "directory: put it here or take the line out of the list")}},
      {"names with a directory or drive part",
       ListOf({"SUBDIR/IN", "SUBDIR\\IN", "C:A.SHP", "..", "A.SHP"}),
       {"ERROR! Missing :SUBDIR/IN", "ERROR! Missing :SUBDIR\\IN", "ERROR! Missing :C:A.SHP",
        "ERROR! Missing :.."},
       {line(1) + elsewhere("SUBDIR/IN"), line(2) + elsewhere("SUBDIR\\IN"),
        line(3) + elsewhere("C:A.SHP"), line(4) + elsewhere("..")}},
      {"a last dot and a device name", ListOf({"A.SHP.", "NUL"}),
       {"ERROR! Missing :A.SHP.", "ERROR! Missing :NUL"},
       {line(1) + (posix ? absent("A.SHP.") : windowsName("A.SHP.")),
        line(2) + (posix ? absent("NUL") : windowsName("NUL"))}},
      {"a file under the temporary file's name", ListOf({"$kavlen2.TMP"}), {"ERROR! Missing :$kavlen2.TMP"},
       {line(1) + ": \"$kavlen2.TMP\" is the name of the repacker's own work file, which the run "
                  "would overwrite: rename the file and list the new name"}},
      {"a long line under its first 12 characters", ListOf({"A.SHPxxxxxxxxxx"}),
       {"ERROR! Missing :A.SHPxxxxxxx"},
       {line(1) + " holds a name longer than 12 characters, and only \"A.SHPxxxxxxx\" is read of "
                  "it: give the file a name of at most 12 characters and list that"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("A.SHP", "a");
    dir.Write("B.SHP", "b");
    dir.Write("RO.SHP", "r");
    ASSERT_TRUE(testing_support::MakeReadOnly(dir / "RO.SHP"));
    ASSERT_TRUE(testing_support::MakeDirectory(dir / "SUBDIR"));
    // Where the host has no FIFOs and links these names are simply missing, as they must read.
    if (testing_support::kPosixFileKinds) {
      ASSERT_TRUE(testing_support::MakeFifo(dir / "PIPE.SHP"));
      ASSERT_TRUE(testing_support::MakeSymlink("NOWHERE", dir / "LINK.SHP"));
      ASSERT_TRUE(testing_support::MakeSymlink("A.SHP", dir / "TO_A.SHP"));
      dir.Write("SUBDIR\\IN", "a file of this name here");
    }
    dir.Write("SUBDIR/IN", "in a directory below");
    dir.Write("$kavlen2.TMP", "a member of that name");
    dir.Write("filelst.txt", c.list);
    dir.Write("Kavlen2.dat", "the old archive");
    const std::string before = dir.Snapshot();
    RunResult r = Repack(dir);
    std::vector<std::string> rows = {"", "Checking list integrity....."};
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    rows.push_back("");
    rows.push_back(std::to_string(c.why.size()) + " missing file(s)");
    rows.push_back("Program has stopped, do to physical missing file(s), which are in the list.");
    EXPECT_EQ(r.out, PictureWithTitle(rows)) << c.what;
    EXPECT_EQ(r.exitCode, 1) << c.what;
    std::string err;
    for (const std::string& why : c.why) err += "repacker: " + why + "\n";
    err += "repacker: " + std::to_string(c.why.size()) + " listed file(s) missing, so nothing was "
           "written and Kavlen2.dat is kept as it was; mend the lines above and run again\n";
    EXPECT_EQ(r.err, HostLines(err)) << c.what;
    EXPECT_EQ(dir.Snapshot(), before) << c.what;
  }
}

TEST(RepackerTest, LinesEndedByLineFeedsAloneFormOneNameThatIsShownAsItActs) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("B.SHP", "b");
  dir.Write("filelst.txt", "A.SHP\nB.SHP\nC.SHP\n");  // the first 12 characters: "A.SHP\nB.SHP\n"
  RunResult r = Repack(dir);
  EXPECT_EQ(r.out, PictureWithTitle({"", "Checking list integrity.....", "ERROR! Missing :A.SHP",
                                     std::string(21, ' ') + "B.SHP", "", "", "1 missing file(s)",
                                     "Program has stopped, do to physical missing file(s), which are in the list."}));
  EXPECT_EQ(r.err, HostLines("repacker: filelst.txt line 1 ends in LF alone, so it runs on into the "
                             "next line and is read as \"A.SHP\\nB.SHP\\n\"; the list needs CR LF line "
                             "ends: save it with CR LF and run again\nrepacker: 1 listed file(s) "
                             "missing, so nothing was written; mend the lines above and run again\n"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(dir.Has("Kavlen2.dat"));
}

TEST(RepackerTest, SeventeenMissingFilesScrollTheTitleBandUpByTwo) {
  ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 1; i <= 17; ++i) names.push_back("MISS" + std::to_string(i));
  dir.Write("filelst.txt", ListOf(names));
  RunResult r = Repack(dir);
  const auto& title = testing_support::TitleRows();
  std::string expected = title[2] + "\n" + title[3] + "\n\nChecking list integrity.....\n";
  for (const std::string& name : names) expected += "ERROR! Missing :" + name + "\n";
  expected += "\n17 missing file(s)\n"
              "Program has stopped, do to physical missing file(s), which are in the list.\n";
  EXPECT_EQ(r.out, HostLines(expected));
  EXPECT_EQ(r.exitCode, 1);
}

TEST(RepackerTest, RoundTripsBothWays) {
  // Files -> archive -> files.
  ScratchDir mod;
  const testing_support::Members members = {
      {"UNIT01.SHP", std::string(5000, 'u')}, {"EMPTY.SHP", ""}, {"ALL.PAL", AllBytes()},
      {"T.TXT", "text\r\n\x1A"}};
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) {
    mod.Write(name, bytes);
    names.push_back(name);
  }
  mod.Write("filelst.txt", ListOf(names));
  ASSERT_EQ(Repack(mod).exitCode, 0);
  ScratchDir check;
  check.Write("Kavlen2.dat", mod.Read("Kavlen2.dat"));
  ASSERT_EQ(Unpack(check).exitCode, 0);
  for (const auto& [name, bytes] : members) EXPECT_EQ(check.Read(name), bytes) << name;
  EXPECT_EQ(check.Read("filelst.txt"), ListOf(names));

  // Archive -> files -> archive.
  ScratchDir again;
  const std::string original = BuildArchive({{"B.SHP", "bb"}, {"A.SHP", "a"}, {"Z", std::string(70000, 'z')}});
  again.Write("Kavlen2.dat", original);
  ASSERT_EQ(Unpack(again).exitCode, 0);
  ASSERT_TRUE(testing_support::RemoveFile(again / "Kavlen2.dat"));
  ASSERT_EQ(Repack(again).exitCode, 0);
  EXPECT_EQ(again.Read("Kavlen2.dat"), original);
}

TEST(RepackerTest, ReadOnlyArchiveStopsWithFiveAndStays) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  dir.Write("KAVLEN2.DAT", "the old archive");
  ASSERT_TRUE(testing_support::MakeReadOnly(dir / "KAVLEN2.DAT"));
  RunResult r = Repack(dir);
  EXPECT_EQ(r.out, PictureWithTitle({"", kChecked,
                                     "Creating header............. done (1 SHP + 1 blank entry)",
                                     "Adjusting header............ done",
                                     "Creating dat file..........."}) +
                       "Runtime error 005 at 0028:003D.\r\n");
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(dir.Read("KAVLEN2.DAT"), "the old archive");
  EXPECT_TRUE(dir.Has("$Kavlen2.tmp"));  // a stop cleans nothing up
  EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
}

TEST(RepackerTest, OffsetsBeyondTwoGigabytesStopWith215) {
  ScratchDir dir;
  dir.Write("BIG.SHP", "");
  ASSERT_TRUE(testing_support::ResizeFile(dir / "BIG.SHP", 2147483647LL - 10));  // sparse
  dir.Write("filelst.txt", ListOf({"BIG.SHP"}));
  dir.Write("Kavlen2.dat", "old");
  RunResult r = Repack(dir);
  EXPECT_EQ(r.exitCode, 215);
  EXPECT_TRUE(r.out.ends_with(HostLines("Adjusting header............\nRuntime error 215 at 0021:00A8.\r\n"))) << r.out;
  EXPECT_EQ(dir.Read("Kavlen2.dat"), "old");
}

// Entries a stopped run, a careless user or a hostile directory leaves under the repacker's work
// names. The old archive and every member survive; a link is never written through.
TEST(RepackerTest, WorkNamesAreNeverWrittenThroughLinksOrLeftovers) {
  const std::string a(100, 'a');
  const std::string expected = BuildArchive({{"A.SHP", a}});
  const std::string old = "the old archive";
  struct Case {
    const char* what;
    std::function<bool(const ScratchDir&)> setUp;  // false where the host has no links
    int exitCode;
    std::string errorLine;  // after the picture, when the run stops
  } cases[] = {
      {"the new archive's work name a symbolic link to the archive",
       [](const ScratchDir& d) {
         return testing_support::MakeSymlink("Kavlen2.dat", d / "$Kavlen2.dat.new");
       }, 0, ""},
      {"the new archive's work name a hard link to the archive",
       [](const ScratchDir& d) {
         return testing_support::MakeHardLink(d / "Kavlen2.dat", d / "$Kavlen2.dat.new");
       },
       0, ""},
      {"the temporary file a symbolic link to a member",
       [](const ScratchDir& d) {
         return testing_support::MakeSymlink("A.SHP", d / "$Kavlen2.tmp");
       }, 0, ""},
      {"the temporary file a hard link to a member",
       [](const ScratchDir& d) {
         return testing_support::MakeHardLink(d / "A.SHP", d / "$Kavlen2.tmp");
       }, 0, ""},
      {"a leftover new archive in another spelling, read-only",
       [](const ScratchDir& d) {
         d.Write("$KAVLEN2.DAT.NEW", "half a new archive");
         return testing_support::MakeReadOnly(d / "$KAVLEN2.DAT.NEW");
       },
       0, ""},
      {"leftovers of both work files",
       [](const ScratchDir& d) {
         d.Write("$Kavlen2.tmp", "stale directory");
         d.Write("$Kavlen2.dat.new", "half a new archive");
         d.Write("$kavlen2.dat.NEW", "another half");
         return true;
       },
       0, ""},
      {"a directory under the new archive's work name",
       [](const ScratchDir& d) {
         return testing_support::MakeDirectory(d / "$Kavlen2.dat.new");
       }, 5,
       "Runtime error 005 at 0028:0038.\r\n"},
      {"a directory under the temporary file's name",
       [](const ScratchDir& d) { return testing_support::MakeDirectory(d / "$Kavlen2.tmp"); }, 5,
       "Runtime error 005 at 0020:0031.\r\n"},
      {"a read-only temporary file",
       [](const ScratchDir& d) {
         d.Write("$Kavlen2.tmp", "stale");
         return testing_support::MakeReadOnly(d / "$Kavlen2.tmp");
       },
       5, "Runtime error 005 at 0020:0031.\r\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("A.SHP", a);
    dir.Write("filelst.txt", ListOf({"A.SHP"}));
    dir.Write("Kavlen2.dat", old);
    if (!c.setUp(dir)) {
      EXPECT_FALSE(testing_support::kPosixFileKinds) << c.what << ": cannot make the entry";
      continue;
    }
    RunResult r = Repack(dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out;
    EXPECT_EQ(dir.Read("A.SHP"), a) << c.what;
    host::FileStatus st;
    ASSERT_EQ(host::StatusOfName(dir / "Kavlen2.dat", false, st), 0) << c.what;
    EXPECT_EQ(st.kind, host::FileKind::kRegular) << c.what;
    if (c.exitCode != 0) {
      EXPECT_TRUE(r.out.ends_with(c.errorLine)) << c.what << "\n" << r.out;
      EXPECT_EQ(dir.Read("Kavlen2.dat"), old) << c.what;
      continue;
    }
    EXPECT_EQ(r.out, PictureWithTitle(SuccessRows(1))) << c.what;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), expected) << c.what;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"A.SHP", "Kavlen2.dat", "filelst.txt"})) << c.what;
  }
}

// "$Kavlen2.new" is twelve characters long, so a list may name it: an ordinary member, never
// the archive being written, whose work name "$Kavlen2.dat.new" no list can hold.
TEST(RepackerTest, AListedFileNamedLikeAWorkFileIsAnOrdinaryMember) {
  ScratchDir dir;
  dir.Write("$Kavlen2.new", "a member of its own");
  dir.Write("filelst.txt", ListOf({"$Kavlen2.new"}));
  RunResult r = Repack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(dir.Read("$Kavlen2.new"), "a member of its own");
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"$Kavlen2.new", "a member of its own"}}));
}

TEST(RepackerTest, ClosedStandardStreamsNeverLandInTheWorkFiles) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  RunOptions options;
  options.closed = {0, 1, 2};
  RunResult r = Repack(dir, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"A.SHP", "a"}}));
  EXPECT_EQ(dir.Read("A.SHP"), "a");
}

}  // namespace
