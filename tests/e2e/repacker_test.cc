// The built repacker, run in scratch directories: its picture, exit code and the files it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// The expected bytes are spelled out by hand here. The leading count is 3, for two members and a
// closing blank entry. That count takes 4 bytes and each entry 17, so A.SHP starts at 4 + 3 * 17 =
// 55, B.SHP at 55 + 100 = 155, and the blank entry holds 155 + 50 = 205, the length of the whole
// archive.
TEST(RepackerTest, BuildsTheArchiveFromTheListedFiles) {
  ScratchDir dir;
  const std::string a(100, 'a'), b(50, 'b');
  dir.Write("A.SHP", a);
  dir.Write("B.SHP", b);
  dir.Write("filelst.txt", ListOf({"A.SHP", "B.SHP"}));
  // An archive is already there, so the byte comparison below also proves that a run replaces it
  // whole and does not append to it.
  dir.Write("Kavlen2.dat", "an older archive");
  RunResult r = Repack(dir);
  EXPECT_EQ(r.out, PictureWithTitle(SuccessRows(2)));
  EXPECT_EQ(r.exitCode, 0);
  const std::string archive = dir.Read("Kavlen2.dat");
  EXPECT_EQ(archive,
            Le32(3) + RawEntry(55, "A.SHP") + RawEntry(155, "B.SHP") + RawEntry(205, "") + a + b);
  // The full listing shows that no work file stays behind after a good run. Capital letters sort
  // before small ones, which is why Kavlen2.dat comes ahead of filelst.txt.
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"A.SHP", "B.SHP", "Kavlen2.dat", "filelst.txt"}));
}

TEST(RepackerTest, UsageAndVersionRequestsTouchNothingAndOtherArgumentsAreIgnored) {
  ScratchDir dir;
  dir.Write("A.SHP", "x");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  dir.Write("Kavlen2.dat", "the old archive");
  // A run that got as far as packing would change this entry or the old archive, so the snapshot
  // comparison catches a request that is answered but then goes on to work.
  dir.Write("$Kavlen2.tmp", "a leftover a run would remove");
  const std::string before = dir.Snapshot();
  // The first argument that is recognised decides: "/?" ahead of "--version" gives the usage text,
  // while "--version" ahead of "-h" gives the version. Words that are not recognised, such as "-x"
  // or a file name, may stand before it and are passed over.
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
    // Cutting at either CR or LF makes the comparison hold whichever line end the host writes. The
    // full output is added to the message because the cut line alone would say little on a
    // failure.
    EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\r\n")), c.firstLine) << r.out;
    EXPECT_EQ(r.err, "");
    // The cases share one directory and its snapshot, so a case that left a change behind would
    // also fail the cases after it.
    EXPECT_EQ(dir.Snapshot(), before);
    // Every line fits an 80-column console.
    for (std::size_t at = 0, end; at < r.out.size(); at = end + 1) {
      end = r.out.find('\n', at);
      // A last line without a line feed ends at the end of the text. The loop then sets its
      // position one past the size and stops.
      if (end == std::string::npos) end = r.out.size();
      // A CR before the line feed takes no column, so it is not counted. The test end > at must
      // come first: for an empty line at the very start, end - 1 would wrap round below zero.
      EXPECT_LE(end - at - (end > at && r.out[end - 1] == '\r' ? 1 : 0), 80u)
          << r.out.substr(at, end - at);
    }
  }
  // The run without arguments gives the reference output. It also packs the directory, so the
  // second run works on an archive that is already new and must still show the same picture.
  RunResult plain = Repack(dir);
  RunOptions options;
  // Near misses of the real requests: a longer word, a short letter form and a bare question mark.
  // They must be ignored like a file name, not answered with the usage text.
  options.args = {"Kavlen2.dat", "--helps", "-v", "?"};
  RunResult withArgs = Repack(dir, options);
  EXPECT_EQ(withArgs.out, plain.out);
  EXPECT_EQ(withArgs.exitCode, 0);
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"A.SHP", "x"}}));
}

// The smallest archive is the 4-byte count and one 17-byte blank entry, 21 bytes in all. The count
// is 1, not 0, because it includes the blank entry, and that entry's offset is again the archive's
// length.
TEST(RepackerTest, EmptyListGivesTheTwentyOneByteArchive) {
  ScratchDir dir;
  dir.Write("filelst.txt", "");
  RunResult r = Repack(dir);
  EXPECT_EQ(r.out, PictureWithTitle(SuccessRows(0)));
  EXPECT_EQ(r.exitCode, 0);
  // An empty list still counts as success on the screen and in the exit code, so the warning on
  // standard error is the one sign that the archive holds nothing.
  EXPECT_EQ(r.err,
            HostLines("repacker: warning: filelst.txt names no file; the new Kavlen2.dat has "
                      "no members\nrepacker: if that was not meant, put the names back into "
                      "the list and run again\n"));
  EXPECT_EQ(dir.Read("Kavlen2.dat"), Le32(1) + RawEntry(21, ""));
}

// A code 26 (Ctrl-Z) ends the list by the game's rule: the names after it are not packed, and
// standard error says so; one at the list's very end, as DOS editors wrote it, says nothing.
TEST(RepackerTest, ACode26BeforeMoreNamesIsSaid) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("B.SHP", "b");
  dir.Write("filelst.txt", "A.SHP\r\n\x1A\r\nB.SHP\r\n");
  RunResult r = Repack(dir);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, PictureWithTitle(SuccessRows(1)));
  EXPECT_EQ(r.err,
            HostLines("repacker: filelst.txt line 2: a code 26 (Ctrl-Z) ends the list there\n"
                      "repacker: the names after it are not packed: remove it if they were "
                      "meant\n"));
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"A.SHP", "a"}}));
  // The same directory is used again with the code 26 as the last byte. No name follows it, so
  // nothing is lost and standard error must stay empty.
  dir.Write("filelst.txt", "A.SHP\r\n\x1A");
  r = Repack(dir);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
}

// Each case pairs the raw text of a list with the members it must yield. The 16-character line
// ABCDEFGHIJKLMNOP, for example, is read as ABCDEFGHIJKL and the rest of it is skipped up to the
// line's end, so that S.SHP is still read as a name of its own.
TEST(RepackerTest, ListRuleAndFileSizes) {
  const std::string block(4096, '\x5A');
  struct Case {
    const char* what;
    std::string list;
    testing_support::Members members;  // the files as the archive must hold them
    std::string diskName = "";         // the first file's spelling on disk, when it differs
  } cases[] = {
      {"zero-length files", ListOf({"E1", "E2"}), {{"E1", ""}, {"E2", ""}}},
      {"a 4096-byte file and every byte value",
       ListOf({"BLOCK", "ALL"}),
       {{"BLOCK", block}, {"ALL", AllBytes()}}},
      {"a 12-character name after a longer line",
       "ABCDEFGHIJKLMNOP\r\nS.SHP\r\n",
       {{"ABCDEFGHIJKL", "long"}, {"S.SHP", "short"}}},
      {"lines ended by CR alone", "X1\rX2\r", {{"X1", "1"}, {"X2", "2"}}},
      {"a code 26 ends the list",
       "X1\r\nX2\r\n\x1A"
       "NOT.THERE\r\n",
       {{"X1", "1"}, {"X2", "2"}}},
      {"last line without a break", "X1\r\nX2", {{"X1", "1"}, {"X2", "2"}}},
      {"names found without regard to case",
       ListOf({"lower.shp"}),
       {{"lower.shp", "L"}},
       "LOWER.SHP"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // The files are first written under the names the list gives; a case that needs another
    // spelling on disk then renames its first file.
    for (const auto& [name, bytes] : c.members) dir.Write(name, bytes);
    if (!c.diskName.empty()) {
      ASSERT_TRUE(testing_support::RenameFile((dir / c.members.front().first), (dir / c.diskName)));
    }
    dir.Write("filelst.txt", c.list);
    RunResult r = Repack(dir);
    EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.out;
    // The expected archive is built from the list's spelling. In the last case the file on disk is
    // LOWER.SHP, but the entry must read lower.shp.
    EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive(c.members)) << c.what;
    // Neither work file may remain after a good run, whatever the list looked like.
    EXPECT_FALSE(dir.Has("$Kavlen2.tmp")) << c.what;
    EXPECT_FALSE(dir.Has("$Kavlen2.dat.new")) << c.what;
  }
}

// A list that is absent and a directory under the list's name give the same screen and exit code.
// Standard error alone tells them apart, so each has its own text there.
TEST(RepackerTest, MissingListStopsWithExitCodeOne) {
  for (bool listIsADirectory : {false, true}) {
    ScratchDir dir;
    dir.Write("A.SHP", "x");
    if (listIsADirectory) {
      ASSERT_TRUE(testing_support::MakeDirectory(dir / "filelst.txt"));
    }
    // Taken after the directory entry is made, so the comparison at the end covers that entry too
    // and shows that a run without a list creates nothing.
    const std::string before = dir.Snapshot();
    RunResult r = Repack(dir);
    EXPECT_EQ(r.out, PictureWithTitle({"", "Filelst.txt not found...",
                                       "Please put me where the file filelst.txt is present."}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, HostLines(listIsADirectory
                                   ? "repacker: filelst.txt here is a directory, not a list, so "
                                     "nothing was written\nrepacker: the list must be a file: put "
                                     "the list in its place and run again\n"
                                   : "repacker: there is no filelst.txt in this directory, so "
                                     "nothing was written\nrepacker: run it where the list and "
                                     "its files are (the unpacker writes them)\n"));
    EXPECT_EQ(dir.Snapshot(), before);
  }
}

// Each missing file is named on the screen as the DOS program named it, and explained on
// standard error after it: a plain line for each, the advice once for each kind, then the stop.
TEST(RepackerTest, MissingFilesAreAllNamedAndExplainedAndNothingIsWritten) {
  // These small builders put the expected messages together, so that a table row states just the
  // line number and the name. Line numbers count from 1 and include empty lines.
  auto line = [](int number) { return "filelst.txt line " + std::to_string(number); };
  // An advice stands once after all lines of its kind, so it is kept apart from the line builders
  // and added by hand at the end of each group.
  const std::string absentAdvice = "put each missing file here or take its line out of the list";
  auto absent = [&](int number, const std::string& name) {
    return line(number) + ": there is no file \"" + name + "\" here";
  };
  const std::string linkAdvice = "no file a link leads to is packed: put a copy of the file here";
  auto elsewhere = [&](int number, const std::string& name) {
    return line(number) + ": \"" + name + "\" is a path, not a file here";
  };
  // Windows opens "A.SHP" for "A.SHP." and the null device for "NUL": neither is a file here.
  auto windowsName = [&](int number, const std::string& name) {
    return line(number) + ": \"" + name + "\" ends in a dot or is a device";
  };
  // Some rows expect different words by host. Where FIFOs and links can be made, the entry exists
  // and is told for its kind; elsewhere it was never made and must read as absent.
  const bool posix = testing_support::kPosixFileKinds;
  // One row holds a list, the screen rows it adds and the lines on standard error. A name that
  // contains a line feed moves the screen down a row, which shows as an empty string at the end of
  // its rows; that string stands for no file.
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> rows;  // from row 7 on
    std::vector<std::string> err;   // on standard error before the stop, each behind "repacker: "
  } cases[] = {
      {"one missing",
       ListOf({"A.SHP", "GONE.SHP"}),
       {"ERROR! Missing :GONE.SHP"},
       {absent(2, "GONE.SHP"), absentAdvice}},
      {"three missing, in list order",
       ListOf({"M1", "A.SHP", "M2", "M3"}),
       {"ERROR! Missing :M1", "ERROR! Missing :M2", "ERROR! Missing :M3"},
       {absent(1, "M1"), absent(3, "M2"), absent(4, "M3"), absentAdvice}},
      {"an empty line",
       ListOf({"A.SHP", "", "B.SHP"}),
       {"ERROR! Missing :"},
       {line(2) + " is empty", "every line must name a file: remove the empty lines"}},
      {"a line added with LF alone",
       "A.SHP\r\nB.SHP\n",
       {"ERROR! Missing :B.SHP", ""},
       {line(2) + " ends in LF alone (read as \"B.SHP\\n\")",
        "the list needs CR LF line ends: save it with CR LF and run again"}},
      {"a blank at a name's end",
       ListOf({"A.SHP "}),
       {"ERROR! Missing :A.SHP"},  // the blank unseen
       {line(1) + ": \"A.SHP \" ends in a blank",
        "a blank counts as part of the name: remove it from the line's end"}},
      {"a name of 13 characters",
       ListOf({"LONGNAME1.SHP"}),
       {"ERROR! Missing :LONGNAME1.SH"},
       {line(1) + " is over 12 characters: \"LONGNAME1.SH\" is read",
        "a name has at most 12 characters: rename the file and list that name"}},
      {"a read-only file",
       ListOf({"RO.SHP"}),
       {"ERROR! Missing :RO.SHP"},
       {line(1) + ": \"RO.SHP\" is read-only",
        "a listed file must be writable: make it writable and run again"}},
      {"a directory",
       ListOf({"SUBDIR"}),
       {"ERROR! Missing :SUBDIR"},
       {line(1) + ": \"SUBDIR\" is a directory",
        "only files are packed: take the directory's line out of the list"}},
      {"a wildcard name",
       ListOf({"*.SHP"}),
       {"ERROR! Missing :*.SHP"},
       {line(1) + ": \"*.SHP\" holds * or ?",
        "* and ? name no one file: rename the file and list the new name"}},
      {"a FIFO",
       ListOf({"PIPE.SHP"}),
       {"ERROR! Missing :PIPE.SHP"},
       posix ? std::vector<std::string>{line(1) + ": \"PIPE.SHP\" is no ordinary file",
                                        "only ordinary files are packed: take its line out of the "
                                        "list"}
             : std::vector<std::string>{absent(1, "PIPE.SHP"), absentAdvice}},
      {"a link to a missing file",
       ListOf({"LINK.SHP"}),
       {"ERROR! Missing :LINK.SHP"},
       posix ? std::vector<std::string>{line(1) + ": \"LINK.SHP\" is a symbolic link", linkAdvice}
             : std::vector<std::string>{absent(1, "LINK.SHP"), absentAdvice}},
      // Only files of this directory go into an archive: never one a link leads to, nor one a
      // name with a directory or drive part names, even where it is there.
      {"a link to a listed file",
       ListOf({"A.SHP", "TO_A.SHP"}),
       {"ERROR! Missing :TO_A.SHP"},
       posix ? std::vector<std::string>{line(2) + ": \"TO_A.SHP\" is a symbolic link", linkAdvice}
             : std::vector<std::string>{absent(2, "TO_A.SHP"), absentAdvice}},
      {"names with a directory or drive part",
       ListOf({"SUBDIR/IN", "SUBDIR\\IN", "C:A.SHP", "..", "A.SHP"}),
       {"ERROR! Missing :SUBDIR/IN", "ERROR! Missing :SUBDIR\\IN", "ERROR! Missing :C:A.SHP",
        "ERROR! Missing :.."},
       {elsewhere(1, "SUBDIR/IN"), elsewhere(2, "SUBDIR\\IN"), elsewhere(3, "C:A.SHP"),
        elsewhere(4, ".."),
        "only files here are packed: copy the file here and list its bare name"}},
      {"a last dot and a device name",
       ListOf({"A.SHP.", "NUL"}),
       {"ERROR! Missing :A.SHP.", "ERROR! Missing :NUL"},
       posix ? std::vector<std::string>{absent(1, "A.SHP."), absent(2, "NUL"), absentAdvice}
             : std::vector<std::string>{windowsName(1, "A.SHP."), windowsName(2, "NUL"),
                                        "Windows opens another file or a device for it: rename "
                                        "the file"}},
      {"a file under the temporary file's name",
       ListOf({"$kavlen2.TMP"}),
       {"ERROR! Missing :$kavlen2.TMP"},
       {line(1) + ": \"$kavlen2.TMP\" is a work file's name",
        "no file of that name is packed, in any case: rename it and list that"}},
      {"a long line under its first 12 characters",
       ListOf({"A.SHPxxxxxxxxxx"}),
       {"ERROR! Missing :A.SHPxxxxxxx"},
       {line(1) + " is over 12 characters: \"A.SHPxxxxxxx\" is read",
        "a name has at most 12 characters: rename the file and list that name"}},
      // The archive and the list are there, in any case, but neither goes into an archive.
      {"the archive's and the list's own names",
       ListOf({"KAVLEN2.DAT", "A.SHP", "Filelst.TXT"}),
       {"ERROR! Missing :KAVLEN2.DAT", "ERROR! Missing :Filelst.TXT"},
       {line(1) + ": \"KAVLEN2.DAT\" is the archive itself",
        "the archive is not packed into itself: take its line out of the list",
        line(3) + ": \"Filelst.TXT\" is the list itself",
        "the list is not packed into the archive: take its line out of the list"}},
      // Told for what it is, not as a cut name nor as one that is not there.
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "A.SHP\r\n",
       {"ERROR! Missing :\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90"
        "A.SHP"},
       {line(1) + " begins with a byte-order mark",
        "the mark is read as part of the name: save the list without it"}},
      {"a tab in a name",
       ListOf({"A.SHP\t"}),
       {"ERROR! Missing :A.SHP\xE2\x97\x8B"},
       {line(1) + ": \"A.SHP\\x09\" holds a tab or control code",
        "a tab or control code counts as part of the name: remove it"}},
      // Kinds told apart and each advised once, in the order each first came.
      {"two kinds, mixed",
       ListOf({"M1", "", "M2", ""}),
       {"ERROR! Missing :M1", "ERROR! Missing :", "ERROR! Missing :M2", "ERROR! Missing :"},
       {absent(1, "M1"), absent(3, "M2"), absentAdvice, line(2) + " is empty",
        line(4) + " is empty", "every line must name a file: remove the empty lines"}},
  };
  for (const Case& c : cases) {
    // Each case gets a new directory with the same set of entries, so a row may name any of them
    // and cannot be affected by the row before it.
    ScratchDir dir;
    dir.Write("A.SHP", "a");
    dir.Write("B.SHP", "b");
    dir.Write("RO.SHP", "r");
    // The attribute is set after the content is written, since a read-only file could not be
    // written afterwards.
    ASSERT_TRUE(testing_support::MakeReadOnly(dir / "RO.SHP"));
    ASSERT_TRUE(testing_support::MakeDirectory(dir / "SUBDIR"));
    // Where the host has no FIFOs and links these names are simply missing, as they must read.
    if (testing_support::kPosixFileKinds) {
      ASSERT_TRUE(testing_support::MakeFifo(dir / "PIPE.SHP"));
      ASSERT_TRUE(testing_support::MakeSymlink("NOWHERE", dir / "LINK.SHP"));
      ASSERT_TRUE(testing_support::MakeSymlink("A.SHP", dir / "TO_A.SHP"));
      // On these hosts a backslash is an ordinary character in a file name, so this file lies in
      // the directory itself. The name must be refused all the same, because the rule looks at the
      // name and not at what it would open.
      dir.Write("SUBDIR\\IN", "a file of this name here");
    }
    dir.Write("SUBDIR/IN", "in a directory below");
    // The file really exists, so the refusal in its case must come from its name, which matches
    // the temporary file's name except for letter case.
    dir.Write("$kavlen2.TMP", "a member of that name");
    dir.Write("filelst.txt", c.list);
    dir.Write("Kavlen2.dat", "the old archive");
    // The snapshot includes the old archive and all the entries made above, so the last check of
    // the loop proves that a stopped run changed none of them.
    const std::string before = dir.Snapshot();
    RunResult r = Repack(dir);
    // Each row is one missing file, except an empty last one. For the list ended by LF alone the
    // rows are "ERROR! Missing :B.SHP" and "", which gives 2 - 1 = 1.
    const std::size_t missing = c.rows.size() - (c.rows.back().empty() ? 1 : 0);
    // The rows that are the same for all cases go round the case's own rows: a blank and the
    // check's heading before them, then a blank, the count and the closing sentence.
    std::vector<std::string> rows = {"", "Checking list integrity....."};
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    rows.push_back("");
    rows.push_back(std::to_string(missing) + " missing file(s)");
    rows.push_back("Program has stopped, do to physical missing file(s), which are in the list.");
    EXPECT_EQ(r.out, PictureWithTitle(rows)) << c.what;
    EXPECT_EQ(r.exitCode, 1) << c.what;
    std::string err;
    for (const std::string& why : c.err) {
      // The prefix "repacker: " takes 10 columns, so a message may have 70 characters at most if
      // the whole line is to fit an 80-column console.
      EXPECT_LE(why.size(), 80u - 10u) << why;
      err += "repacker: " + why + "\n";
    }
    // The ending "Kavlen2.dat is kept" belongs to a directory that holds an archive. The tests
    // without an old archive expect the sentence to stop at "nothing was written".
    err += "repacker: " + std::to_string(missing) +
           " listed file(s) missing: nothing was "
           "written, Kavlen2.dat is kept\n";
    EXPECT_EQ(r.err, HostLines(err)) << c.what;
    EXPECT_EQ(dir.Snapshot(), before) << c.what;
  }
}

// The README's own way to add a name, echo NAME >> filelst.txt, ends the line in LF alone: the
// line is a slip at any name's length, though with a 12-character name the list's rule reads the
// name whole and skips the rest of the line, which holds the next name.
TEST(RepackerTest, LinesEndedByLineFeedsAloneAreSlipsAtEveryNamesLength) {
  // A line ends at CR, so an LF is read as part of the name. In the first case "A.SHP\nB.SHP\n" is
  // exactly 5 + 1 + 5 + 1 = 12 characters, the most a name can hold, and C.SHP falls in the
  // skipped rest. In the second, UNIT0004.SHP fills the 12 by itself and UNIT0005.SHP is skipped.
  struct Case {
    const char* what;
    std::string list;
    // On the screen a line feed moves down without going back to the left edge. "ERROR! Missing :"
    // is 16 columns and A.SHP is 5, so B.SHP appears after 21 blanks on the next row.
    std::vector<std::string> rows;  // from row 7 on
    std::string err;
  } cases[] = {
      {"short names: one name across lines",
       "A.SHP\nB.SHP\nC.SHP\n",
       {"ERROR! Missing :A.SHP", std::string(21, ' ') + "B.SHP", ""},
       "filelst.txt line 1 ends in LF alone (read as \"A.SHP\\nB.SHP\\n\")"},
      {"12-character names: the next name skipped",
       "UNIT0004.SHP\nUNIT0005.SHP\r\n",
       {"ERROR! Missing :UNIT0004.SHP"},
       "filelst.txt line 1 ends in LF alone (read as \"UNIT0004.SHP\")"},
      {"a name added to a CR LF list",
       "UNIT0004.SHP\r\nUNIT0005.SHP\n",
       {"ERROR! Missing :UNIT0005.SHP"},
       "filelst.txt line 2 ends in LF alone (read as \"UNIT0005.SHP\")"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // All the names in the lists exist as files, so the line ends are the one reason for a name to
    // be reported as missing.
    for (const char* name : {"A.SHP", "B.SHP", "C.SHP", "UNIT0004.SHP", "UNIT0005.SHP"})
      dir.Write(name, name);
    dir.Write("filelst.txt", c.list);
    const std::string before = dir.Snapshot();
    RunResult r = Repack(dir);
    std::vector<std::string> rows = {"", "Checking list integrity....."};
    rows.insert(rows.end(), c.rows.begin(), c.rows.end());
    // The count is 1 in all three cases, also where several names were swallowed, since what the
    // list rule reads as one name is reported once.
    rows.insert(rows.end(),
                {"", "1 missing file(s)",
                 "Program has stopped, do to physical missing file(s), which are in the list."});
    EXPECT_EQ(r.out, PictureWithTitle(rows)) << c.what;
    EXPECT_EQ(r.err, HostLines("repacker: " + c.err +
                               "\nrepacker: the list needs CR LF line ends: "
                               "save it with CR LF and run again\nrepacker: 1 listed file(s) "
                               "missing: nothing was written\n"))
        << c.what;
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_EQ(dir.Snapshot(), before) << c.what;
  }
}

// A name cut at 12 characters that names a file is packed, as the game reads the list; a line
// says so, once the run goes on to pack.
TEST(RepackerTest, ACutNameThatNamesAFileIsPackedAndTold) {
  ScratchDir dir;
  // The two files differ in content, so the archive's bytes show which of them was packed.
  dir.Write("UNIT0001.SHP", "the file packed");
  dir.Write("UNIT0001.SHP.BAK", "the file listed");
  dir.Write("B.SHP", "b");
  dir.Write("filelst.txt",
            "UNIT0001.SHP.BAK\r\nB.SHP\r\nUNIT0001.SHP with a very long comment\r\n");
  RunResult r = Repack(dir);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, PictureWithTitle(SuccessRows(3)));
  // One message comes for each cut line, then the advice once. The third line's text is too long
  // to quote whole, so it is shown shortened to 20 characters, the three dots included.
  EXPECT_EQ(r.err,
            HostLines("repacker: filelst.txt line 1: \"UNIT0001.SHP.BAK\" packs \"UNIT0001.SHP\"\n"
                      "repacker: filelst.txt line 3: \"UNIT0001.SHP with...\" packs "
                      "\"UNIT0001.SHP\"\nrepacker: a name is read to 12 characters: if "
                      "another file was meant, rename it\n"));
  // The member listed twice is stored twice, in the list's order; duplicates are not merged.
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"UNIT0001.SHP", "the file packed"},
                                                   {"B.SHP", "b"},
                                                   {"UNIT0001.SHP", "the file packed"}}));
  EXPECT_EQ(dir.Read("UNIT0001.SHP.BAK"), "the file listed");
}

// Beyond the first few of one kind the rest are counted, so that the screen's last rows stay
// in sight on a terminal; the screen still names each as it goes.
TEST(RepackerTest, ManyMissingNamesOfOneKindAreCountedPastTheFirstFew) {
  ScratchDir dir;
  std::vector<std::string> names;
  // The longest name, MISS200.SHP, has 11 characters, so none is cut and all 200 fall under the
  // same kind of message.
  for (int i = 1; i <= 200; ++i) names.push_back("MISS" + std::to_string(i) + ".SHP");
  dir.Write("filelst.txt", ListOf(names));
  dir.Write("Kavlen2.dat", "the old archive");
  RunResult r = Repack(dir);
  EXPECT_EQ(r.exitCode, 1);
  std::string err;
  // Five lines are written out in full and the other 200 - 5 = 195 are counted in one line. The
  // total in the closing message is still 200.
  for (int i = 1; i <= 5; ++i)
    err += "repacker: filelst.txt line " + std::to_string(i) + ": there is no file \"MISS" +
           std::to_string(i) + ".SHP\" here\n";
  err +=
      "repacker: ... and 195 more lines name no file here\n"
      "repacker: put each missing file here or take its line out of the list\n"
      "repacker: 200 listed file(s) missing: nothing was written, Kavlen2.dat is kept\n";
  EXPECT_EQ(r.err, HostLines(err));
  // Just the end of the screen output is compared, because with 200 names the earlier rows have
  // scrolled away.
  EXPECT_TRUE(
      r.out.ends_with(HostLines("ERROR! Missing :MISS200.SHP\n\n200 missing file(s)\nProgram "
                                "has stopped, do to physical missing file(s), which are in "
                                "the list.\n")))
      << r.out;
  EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Kavlen2.dat", "filelst.txt"}));
}

// Four title rows, a blank, the heading, 17 names, a blank and two closing lines make 26 rows, and
// the cursor then moves to a 27th. On a 25-row screen two rows are lost at the top.
TEST(RepackerTest, SeventeenMissingFilesScrollTheTitleBandUpByTwo) {
  ScratchDir dir;
  std::vector<std::string> names;
  for (int i = 1; i <= 17; ++i) names.push_back("MISS" + std::to_string(i));
  dir.Write("filelst.txt", ListOf(names));
  RunResult r = Repack(dir);
  const auto& title = testing_support::TitleRows();
  // The first two title rows have scrolled off, so the expected text starts with the third.
  std::string expected = title[2] + "\n" + title[3] + "\n\nChecking list integrity.....\n";
  for (const std::string& name : names) expected += "ERROR! Missing :" + name + "\n";
  expected +=
      "\n17 missing file(s)\n"
      "Program has stopped, do to physical missing file(s), which are in the list.\n";
  EXPECT_EQ(r.out, HostLines(expected));
  EXPECT_EQ(r.exitCode, 1);
}

TEST(RepackerTest, RoundTripsBothWays) {
  // Files -> archive -> files.
  ScratchDir mod;
  // The contents are chosen to break if a file were handled as text: one is empty, one holds all
  // byte values, and one ends in CR LF and a code 26, which ends a list but must not end a member.
  const testing_support::Members members = {{"UNIT01.SHP", std::string(5000, 'u')},
                                            {"EMPTY.SHP", ""},
                                            {"ALL.PAL", AllBytes()},
                                            {"T.TXT", "text\r\n\x1A"}};
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) {
    mod.Write(name, bytes);
    names.push_back(name);
  }
  mod.Write("filelst.txt", ListOf(names));
  ASSERT_EQ(Repack(mod).exitCode, 0);
  ScratchDir check;
  // The archive alone is copied into the new directory, so the files and the list compared below
  // can have come from the unpacker and nowhere else.
  check.Write("Kavlen2.dat", mod.Read("Kavlen2.dat"));
  ASSERT_EQ(Unpack(check).exitCode, 0);
  for (const auto& [name, bytes] : members) EXPECT_EQ(check.Read(name), bytes) << name;
  EXPECT_EQ(check.Read("filelst.txt"), ListOf(names));

  // Archive -> files -> archive.
  ScratchDir again;
  // The names are not in alphabetical order, so the list the unpacker writes must keep the
  // archive's order for the bytes to match. The 70000-byte member is longer than a 16-bit count
  // can hold.
  const std::string original =
      BuildArchive({{"B.SHP", "bb"}, {"A.SHP", "a"}, {"Z", std::string(70000, 'z')}});
  again.Write("Kavlen2.dat", original);
  ASSERT_EQ(Unpack(again).exitCode, 0);
  // Without this the last comparison would also pass if the repacker did nothing, since the
  // original archive would still be there.
  ASSERT_TRUE(testing_support::RemoveFile(again / "Kavlen2.dat"));
  ASSERT_EQ(Repack(again).exitCode, 0);
  EXPECT_EQ(again.Read("Kavlen2.dat"), original);
}

TEST(RepackerTest, ReadOnlyArchiveStopsWithFiveAndStays) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  // The archive is spelled in capitals here, unlike the name the repacker uses. The stop below
  // shows that it is found in spite of the different case.
  dir.Write("KAVLEN2.DAT", "the old archive");
  ASSERT_TRUE(testing_support::MakeReadOnly(dir / "KAVLEN2.DAT"));
  RunResult r = Repack(dir);
  // The header steps are complete and the row for the dat file has no "done", so the stop comes
  // when the archive itself is to be made. The error line follows that unfinished row.
  EXPECT_EQ(r.out, PictureWithTitle(
                       {"", kChecked, "Creating header............. done (1 SHP + 1 blank entry)",
                        "Adjusting header............ done", "Creating dat file..........."}) +
                       "Runtime error 005 at 0028:003D.\r\n");
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(dir.Read("KAVLEN2.DAT"), "the old archive");
  EXPECT_TRUE(dir.Has("$Kavlen2.tmp"));  // a stop cleans nothing up
  EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
}

TEST(RepackerTest, OffsetsBeyondTwoGigabytesStopWith215) {
  ScratchDir dir;
  dir.Write("BIG.SHP", "");
  // The size alone still fits a signed 32-bit number, but the offset does not. The header takes 4
  // + 2 * 17 = 38 bytes, so the blank entry would need 38 + 2147483637 = 2147483675, which is 28
  // over the limit of 2147483647.
  ASSERT_TRUE(testing_support::ResizeFile(dir / "BIG.SHP", 2147483647LL - 10));  // sparse
  dir.Write("filelst.txt", ListOf({"BIG.SHP"}));
  dir.Write("Kavlen2.dat", "old");
  RunResult r = Repack(dir);
  EXPECT_EQ(r.exitCode, 215);
  // The stop comes while the offsets are worked out, before any archive is written, which is why
  // the old one is unchanged below.
  EXPECT_TRUE(r.out.ends_with(
      HostLines("Adjusting header............\nRuntime error 215 at 0021:00A8.\r\n")))
      << r.out;
  EXPECT_EQ(dir.Read("Kavlen2.dat"), "old");
}

// Entries a stopped run, a careless user or a hostile directory leaves under the repacker's work
// names. The old archive and every member survive; a link is never written through. A file whose
// name differs from a work name in letter case alone is another file where names keep their case,
// left as it is; on Windows it is the work file itself.
TEST(RepackerTest, WorkNamesAreNeverWrittenThroughLinksOrLeftovers) {
  const std::string a(100, 'a');
  const std::string expected = BuildArchive({{"A.SHP", a}});
  const std::string old = "the old archive";
  // Each case puts one kind of entry under a work name and states how the run must end. The
  // entries that can be replaced give exit code 0; a directory under either name, or a read-only
  // temporary file, stops the run.
  struct Case {
    const char* what;
    std::function<bool(const ScratchDir&)> setUp;  // false where the host has no links
    int exitCode;
    std::string errorLine;                         // after the picture, when the run stops
    std::vector<std::string> otherSpellings = {};  // files of the case that are not work files
  } cases[] = {
      {"the new archive's work name a symbolic link to the archive",
       [](const ScratchDir& d) {
         // The link's target has no directory part, so it is looked up beside the link and leads
         // to the archive in the scratch directory.
         return testing_support::MakeSymlink("Kavlen2.dat", d / "$Kavlen2.dat.new");
       },
       0, ""},
      {"the new archive's work name a hard link to the archive",
       [](const ScratchDir& d) {
         // Both names share one file here, so opening the work name and writing into it would
         // destroy the old archive before the new one is complete.
         return testing_support::MakeHardLink(d / "Kavlen2.dat", d / "$Kavlen2.dat.new");
       },
       0, ""},
      {"the temporary file a symbolic link to a member",
       [](const ScratchDir& d) {
         return testing_support::MakeSymlink("A.SHP", d / "$Kavlen2.tmp");
       },
       0, ""},
      {"the temporary file a hard link to a member",
       [](const ScratchDir& d) {
         // Writing the directory of entries into this name in place would overwrite the member
         // that is about to be packed.
         return testing_support::MakeHardLink(d / "A.SHP", d / "$Kavlen2.tmp");
       },
       0, ""},
      {"a leftover new archive in another spelling, read-only",
       [](const ScratchDir& d) {
         d.Write("$KAVLEN2.DAT.NEW", "half a new archive");
         return testing_support::MakeReadOnly(d / "$KAVLEN2.DAT.NEW");
       },
       0,
       "",
       {"$KAVLEN2.DAT.NEW"}},
      {"leftovers of both work files",
       [](const ScratchDir& d) {
         d.Write("$Kavlen2.tmp", "stale directory");
         d.Write("$Kavlen2.dat.new", "half a new archive");
         d.Write("$kavlen2.dat.NEW", "another half");
         return true;
       },
       0,
       "",
       {"$kavlen2.dat.NEW"}},
      {"a directory under the new archive's work name",
       [](const ScratchDir& d) { return testing_support::MakeDirectory(d / "$Kavlen2.dat.new"); },
       5, "Runtime error 005 at 0028:0038.\r\n"},
      {"a directory under the temporary file's name",
       [](const ScratchDir& d) { return testing_support::MakeDirectory(d / "$Kavlen2.tmp"); }, 5,
       "Runtime error 005 at 0020:0031.\r\n"},
      {"a read-only temporary file",
       [](const ScratchDir& d) {
         // A read-only temporary file is not removed and replaced; it ends the run with the same
         // code and error line as a directory under that name.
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
    // Setting up may fail on a host without links, and the case is then passed over. Where links
    // are known to work a failure is reported, so that a case cannot drop out unnoticed.
    if (!c.setUp(dir)) {
      EXPECT_FALSE(testing_support::kPosixFileKinds) << c.what << ": cannot make the entry";
      continue;
    }
    // What must remain after a good run: the member, the archive and the list, with no work file
    // among them.
    std::vector<std::string> names = {"A.SHP", "Kavlen2.dat", "filelst.txt"};
    std::vector<std::pair<std::string, std::string>> others;
    if (!testing_support::kWindowsHost)
      for (const std::string& other : c.otherSpellings) {
        // The content is read before the run, so the check at the end compares the file with what
        // the case put there.
        others.emplace_back(other, dir.Read(other));
        names.push_back(other);
      }
    // The other spellings were added at the end, and the comparison with the directory's listing
    // depends on order.
    std::sort(names.begin(), names.end());
    RunResult r = Repack(dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out;
    EXPECT_EQ(dir.Read("A.SHP"), a) << c.what;
    host::FileStatus st;
    // Reading the right bytes would not be enough, as a link to a good file reads the same. The
    // archive's own entry must be a regular file, so a link left under the work name cannot have
    // taken its place.
    ASSERT_EQ(host::StatusOfName(dir / "Kavlen2.dat", false, st), 0) << c.what;
    EXPECT_EQ(st.kind, host::FileKind::kRegular) << c.what;
    // A stopped run must keep the old archive and end in its own error line. The listing is not
    // compared here, because the entry that caused the stop may still be there.
    if (c.exitCode != 0) {
      EXPECT_TRUE(r.out.ends_with(c.errorLine)) << c.what << "\n" << r.out;
      EXPECT_EQ(dir.Read("Kavlen2.dat"), old) << c.what;
      continue;
    }
    EXPECT_EQ(r.out, PictureWithTitle(SuccessRows(1))) << c.what;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), expected) << c.what;
    EXPECT_EQ(dir.Names(), names) << c.what;
    for (const auto& [other, bytes] : others) EXPECT_EQ(dir.Read(other), bytes) << c.what;
  }
}

// "$Kavlen2.new" is twelve characters long, so a list may name it: an ordinary member, never
// the archive being written, whose work name "$Kavlen2.dat.new" no list can hold.
TEST(RepackerTest, AListedFileNamedLikeAWorkFileIsAnOrdinaryMember) {
  // The member has the longest name a list can give, 8 + 4 = 12 characters, and must be both
  // packed and left in place, not removed as a leftover.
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
  // On POSIX hosts a newly opened file gets the lowest free descriptor. With 0, 1 and 2 closed,
  // the list or a work file could become descriptor 1 or 2, and the screen text would then be
  // written into it.
  options.closed = {0, 1, 2};
  RunResult r = Repack(dir, options);
  EXPECT_EQ(r.exitCode, 0);
  // There is no output to compare, so the proof lies in the files: a single stray byte of screen
  // text in the archive would break this comparison.
  EXPECT_EQ(dir.Read("Kavlen2.dat"), BuildArchive({{"A.SHP", "a"}}));
  EXPECT_EQ(dir.Read("A.SHP"), "a");
}

}  // namespace
