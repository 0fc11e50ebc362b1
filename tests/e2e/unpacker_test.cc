// The built unpacker, run in scratch directories on archives built here.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/files.h"
#include "tests/support/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::AllBytes;
using testing_support::BuildArchive;
using testing_support::HostLines;
using testing_support::Le32;
using testing_support::ListOf;
using testing_support::RawEntry;
using testing_support::RunResult;
using testing_support::ScratchDir;

// The whole text is matched to the byte, leading blank line included, by the tests for wrong
// arguments, a missing archive and an archive that is a directory. It is written with bare line
// feeds, so it goes through HostLines before it is compared.
const std::string kUsage =
    "\nKavlen II Unpack Utility\n"
    "    Version 0.31 (6/29/00)\n"
    "   Takes the game's resource archive apart into its members and their list.\n"
    "\nCopy Kavlen2.dat to a separate directory containing this program.\n"
    "Run it again to unpack the shp and other files in Kavlen2.dat\n"
    "into that directory.\n";

using testing_support::Unpack;

using testing_support::kNoListOverFiles;

// Fixes the complete result of a good run: console text, exit code, member bytes, list and
// directory contents. The other tests mostly check the one part they vary.
TEST(UnpackerTest, NormalRunListsExtractsAndWritesTheList) {
  ScratchDir dir;
  // The members are picked for their bytes. One is empty, one holds the bytes from AllBytes, and
  // one is a carriage return, line feed and code 26, which a file opened in text mode could alter.
  // ABCDEFGH.SHP has 12 characters, the longest name that leaves room for a zero byte in the
  // 13-byte field.
  const std::string all = AllBytes();
  dir.Write(
      "Kavlen2.dat",
      BuildArchive(
          {{"A.SHP", "abc"}, {"B.SHP", ""}, {"bytes.dat", all}, {"ABCDEFGH.SHP", "\r\n\x1A"}}));
  // Each offset is the one before it plus that member's length: 0x59 + 3 = 0x5C, the empty B.SHP
  // adds nothing, and 256 bytes lead to 0x15C. The count of 5 includes the nameless closing entry,
  // whose offset 0x15F ends the last member. That entry is printed but gets no dot, hence four
  // dots.
  RunResult r = Unpack(dir);
  // Count 5: the directory ends at 4 + 85 = 89 = 0x59.
  EXPECT_EQ(r.out, HostLines("\n5 shp files\n"
                             "  0 000059 A.SHP\n"
                             "  1 00005C B.SHP\n"
                             "  2 00005C bytes.dat\n"
                             "  3 00015C ABCDEFGH.SHP\n"
                             "  4 00015F \n"
                             "...."));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(dir.Read("A.SHP"), "abc");
  EXPECT_EQ(dir.Read("B.SHP"), "");
  EXPECT_EQ(dir.Read("bytes.dat"), all);
  EXPECT_EQ(dir.Read("ABCDEFGH.SHP"), "\r\n\x1A");
  // The list is compared without HostLines, because its lines end in carriage return and line feed
  // on every host. The closing entry adds no line.
  EXPECT_EQ(dir.Read("filelst.txt"), "A.SHP\r\nB.SHP\r\nbytes.dat\r\nABCDEFGH.SHP\r\n");
  // The names come in byte order, capitals before small letters. Comparing the full set also
  // proves that no work file is left behind.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"A.SHP", "ABCDEFGH.SHP", "B.SHP", "Kavlen2.dat",
                                                   "bytes.dat", "filelst.txt"}));
}

// The usage text on standard output as the DOS program printed it, and on standard error what
// was wrong.
TEST(UnpackerTest, UsagePathsSayWhyAndLeaveTheDirectoryUntouched) {
  const std::string arguments =
      "unpacker: takes no arguments; nothing was touched\n"
      "unpacker: run it with none in the directory that holds Kavlen2.dat\n";
  const std::string noArchive =
      "unpacker: there is no Kavlen2.dat in this directory; nothing was touched\n"
      "unpacker: copy the game's archive here\n";
  // The third case has both faults, arguments and no archive, and expects code 2 with the message
  // about arguments. So the arguments must be judged before the archive is looked for.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool withArchive;
    int exitCode;
    std::string err;
  } cases[] = {
      {"one argument", {"x"}, true, 2, arguments},
      {"an argument naming an existing file", {"Kavlen2.dat"}, true, 2, arguments},
      {"two arguments, no archive", {"-x", "--helps"}, false, 2, arguments},
      {"no archive", {}, false, 1, noArchive},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    if (c.withArchive) dir.Write("Kavlen2.dat", BuildArchive({{"A.SHP", "abc"}}));
    // An unrelated file gives the snapshot something to protect even in the cases without an
    // archive.
    dir.Write("other.txt", "keep");
    const std::string before = dir.Snapshot();
    RunResult r = Unpack(dir, c.args);
    // The usage text goes to standard output even when the run fails; only the reason goes to
    // standard error.
    EXPECT_EQ(r.out, HostLines(kUsage)) << c.what;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(r.err, HostLines(c.err)) << c.what;
    EXPECT_EQ(dir.Snapshot(), before) << c.what;
  }
}

// A request for the help text or the version is answered, wherever it stands among the
// arguments, with exit code 0 and nothing touched, archive or no archive; the version names the
// package's beside the program's own.
TEST(UnpackerTest, HelpAndVersionRequestsTouchNothing) {
  // When several requests are given, the first one recognised decides. "/?" before "--version"
  // prints the usage, while "--version" before "-h" prints the version, and unknown arguments
  // ahead of them do not turn the run into an error.
  struct Case {
    std::vector<std::string> args;
    std::string firstLine;
  } cases[] = {
      {{"--help"}, "Usage: unpacker"},
      {{"-h"}, "Usage: unpacker"},
      {{"-?"}, "Usage: unpacker"},
      {{"/?"}, "Usage: unpacker"},
      {{"Kavlen2.dat", "/?", "--version"}, "Usage: unpacker"},
      {{"--version"}, "unpacker 0.31 (6/29/00), kavlen-tools " KAVLEN_PACKAGE_VERSION},
      {{"-x", "--version", "-h"}, "unpacker 0.31 (6/29/00), kavlen-tools " KAVLEN_PACKAGE_VERSION},
  };
  for (bool withArchive : {true, false}) {
    ScratchDir dir;
    if (withArchive) dir.Write("Kavlen2.dat", BuildArchive({{"A.SHP", "abc"}}));
    // A leftover work file and an old list are planted because a run that went on to its normal
    // work could remove or replace them. The snapshot shows that a help request stops before that.
    dir.Write("$Kavlen2.dat.new", BuildArchive({{"B.SHP", "b"}}));
    dir.Write("filelst.txt", "OLD.SHP\r\n");
    const std::string before = dir.Snapshot();
    // All the cases share one directory, which works only because each run must leave it exactly
    // as it was.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args.back());
      const RunResult r = Unpack(dir, c.args);
      EXPECT_EQ(r.exitCode, 0);
      // Cutting at the first carriage return or line feed gives the same first line whichever line
      // ending the host uses.
      EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\r\n")), c.firstLine) << r.out;
      // Every line fits an 80-column console.
      for (std::size_t at = 0, end; at < r.out.size(); at = end + 1) {
        end = r.out.find('\n', at);
        // A last line without a line feed ends at the end of the output; the next start is then
        // past the size, which ends the loop.
        if (end == std::string::npos) end = r.out.size();
        // A carriage return before the line feed takes no column, so "abc\r\n" counts as 3. The
        // test end > at keeps an empty line from looking at the character before its own start,
        // which for an empty first line would lie outside the string.
        EXPECT_LE(end - at - (end > at && r.out[end - 1] == '\r' ? 1 : 0), 80u)
            << r.out.substr(at, end - at);
      }
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(dir.Snapshot(), before);
    }
  }
}

// A directory under the archive's name is treated like a missing archive, with the usage text and
// exit code 1, but the message names the real cause.
TEST(UnpackerTest, ArchiveThatIsADirectoryCannotBeOpened) {
  ScratchDir dir;
  ASSERT_TRUE(testing_support::MakeDirectory(dir / "Kavlen2.dat"));
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.out, HostLines(kUsage));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, HostLines("unpacker: Kavlen2.dat here is a directory, not the archive\n"
                             "unpacker: nothing was touched\n"));
  EXPECT_FALSE(dir.Has("filelst.txt"));
}

// A count of zero or below is not damage. It is read as a signed number and printed so, and the
// run succeeds with an empty list. A count of 1 has only the closing entry, so it too has no
// members; its offset 21 is 4 + 17, printed as 000015.
TEST(UnpackerTest, CountsWithoutMembersGiveAnEmptyList) {
  struct Case {
    std::string archive;
    std::string out;
  } cases[] = {
      {Le32(0), "\n0 shp files\n"},
      {Le32(static_cast<std::uint32_t>(-5)), "\n-5 shp files\n"},
      {Le32(0x80000000u), "\n-2147483648 shp files\n"},
      {Le32(1) + RawEntry(21, ""), "\n1 shp files\n  0 000015 \n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("Kavlen2.dat", c.archive);
    RunResult r = Unpack(dir);
    // The output is compared in full, so a progress dot for a member that does not exist would
    // fail the test.
    EXPECT_EQ(r.out, HostLines(c.out));
    EXPECT_EQ(r.exitCode, 0) << c.out;
    EXPECT_EQ(dir.Read("filelst.txt"), "") << c.out;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Kavlen2.dat", "filelst.txt"}));
  }
}

// A member's length is the next entry's offset minus its own. Where that is zero or negative the
// member is written empty and the run still succeeds; taken as unsigned, B's 75 - 80 would become
// a huge length.
TEST(UnpackerTest, DecreasingOrEqualOffsetsGiveEmptyMembers) {
  ScratchDir dir;
  // Directory of 4 entries ends at 72; member A runs 72..80, B 80..75 (backwards), C 75..75.
  std::string archive = Le32(4) + RawEntry(72, "A") + RawEntry(80, "B") + RawEntry(75, "C") +
                        RawEntry(75, "") + "01234567";
  dir.Write("Kavlen2.dat", archive);
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.Read("A"), "01234567");
  EXPECT_EQ(dir.Read("B"), "");
  EXPECT_EQ(dir.Read("C"), "");
  EXPECT_EQ(dir.Read("filelst.txt"), "A\r\nB\r\nC\r\n");
  // Three dots for three members: the empty ones are marked like the others.
  EXPECT_EQ(r.out.substr(r.out.size() - 3), "...");
}

// Small members are written from blocks of the archive read ahead, larger ones copied: every
// member comes out whole wherever it falls, across the blocks' edges and the sizes' boundary.
TEST(UnpackerTest, MembersOfEverySizeComeOutWholeAcrossTheReadBlocks) {
  ScratchDir dir;
  testing_support::Members members;
  // The sizes cluster around 65536, one below, equal and one above, with larger ones up to 262144
  // and some tiny ones between them.
  const std::size_t sizes[] = {0, 1, 100, 65535, 65536, 65537, 200000, 262144, 7};
  for (int i = 0; i < 3000; ++i) {
    // Every hundredth member, starting with number 50, takes its length from the table: 50 gets 0,
    // 350 gets 65535, 950 starts the table again. The rest are i % 157 bytes long, at most 156, so
    // the large members fall at irregular places among many small ones.
    std::string bytes(i % 100 == 50 ? sizes[(i / 100) % 9] : static_cast<std::size_t>(i % 157),
                      '\0');
    // Neighbouring bytes differ by 7 and neighbouring members start 31 apart, modulo 256. Bytes
    // taken from a slightly wrong place in the archive therefore do not match; within one member
    // only a shift by a multiple of 256 would go unseen.
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(i * 31 + k * 7);
    members.push_back({"M" + std::to_string(i), bytes});
  }
  dir.Write("Kavlen2.dat", BuildArchive(members));
  RunResult r = Unpack(dir);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // ASSERT stops at the first wrong member, since one misplaced block could otherwise report
  // thousands of failures.
  for (const auto& [name, bytes] : members) ASSERT_EQ(dir.Read(name), bytes) << name;
}

// Offsets are held only to the file's size, not to the end of the directory. Here the directory
// takes 4 + 2 * 17 = 38 bytes and both offsets lie inside it, yet the archive is accepted.
TEST(UnpackerTest, OffsetInsideTheDirectoryIsCopiedAsItStands) {
  ScratchDir dir;
  // Member X starts at 0, so it holds the count field and the first entry.
  std::string archive = Le32(2) + RawEntry(0, "X") + RawEntry(21, "");
  dir.Write("Kavlen2.dat", archive);
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.Read("X"), archive.substr(0, 21));
}

// The widths in the listing are minimums, 3 for the index and 6 for the hexadecimal offset. Larger
// values widen the line instead of being cut.
TEST(UnpackerTest, WideIndicesAndOffsetsTakeTheRoomTheyNeed) {
  ScratchDir dir;
  // 1001 empty members; the last entry's offset is pushed to 8 hex digits and the closing one to
  // 7 (backwards, so nothing is copied) in a sparse file that long.
  const int count = 1002;
  // 4 + 17 * 1002 = 17038, which the listing shows as 00428E.
  const std::uint32_t end = 4 + 17 * count;
  std::string archive = Le32(count);
  for (int i = 0; i < count - 2; ++i) archive += RawEntry(end, "E" + std::to_string(i));
  archive += RawEntry(0x10000000u, "BIG");
  archive += RawEntry(0x1000000u, "");
  dir.Write("Kavlen2.dat", archive);
  // The file is stretched to exactly BIG's offset. An offset equal to the file's size is accepted,
  // while one beyond it would have the archive refused as damaged.
  ASSERT_TRUE(testing_support::ResizeFile(dir / "Kavlen2.dat", 0x10000000));
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The leading line feed ties the match to the start of a line, so stray padding before a wide
  // index would show. The same holds for the narrow index 7 below, which must have exactly two
  // spaces before it.
  EXPECT_NE(r.out.find(HostLines("\n999 00428E E999\n1000 10000000 BIG\n1001 1000000 \n")),
            std::string::npos);
  EXPECT_NE(r.out.find(HostLines("\n  7 00428E E7\n")), std::string::npos);
  EXPECT_EQ(dir.Read("BIG"), "");
}

// The old list and the old member are longer than what replaces them, so any tail left from the
// old contents would show up in the comparison.
TEST(UnpackerTest, ExistingFilesAreReplacedAndLaterDuplicatesWin) {
  ScratchDir dir;
  dir.Write("filelst.txt", "OLD LIST CONTENTS THAT ARE LONG\r\n");
  dir.Write("A.SHP", "an older and longer member");
  dir.Write("Kavlen2.dat", BuildArchive({{"A.SHP", "first"}, {"B", "b"}, {"A.SHP", "second"}}));
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir.Read("A.SHP"), "second");
  // Both entries named A.SHP stay in the list in archive order, although only the second one's
  // bytes remain on disk.
  EXPECT_EQ(dir.Read("filelst.txt"), "A.SHP\r\nB\r\nA.SHP\r\n");
}

TEST(UnpackerTest, NamesMatchWithoutRegardToCase) {
  ScratchDir dir;
  dir.Write("FILELST.TXT", "old");
  dir.Write("PIC.SHP", "old member");
  // Three matches are tried at once: the archive under another spelling, a member against a file
  // that was already there, and TWO.SHP against the Two.shp that the same run has just written.
  dir.Write("KAVLEN2.DAT", BuildArchive({{"pic.shp", "new"}, {"Two.shp", "1"}, {"TWO.SHP", "2"}}));
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The existing spellings are kept; no second file differing only in case appears.
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"FILELST.TXT", "KAVLEN2.DAT", "PIC.SHP", "Two.shp"}));
  EXPECT_EQ(dir.Read("PIC.SHP"), "new");
  EXPECT_EQ(dir.Read("Two.shp"), "2");
  // The file on disk keeps its old spelling, but the list gives each name as the archive spells
  // it, so the two may differ in case.
  EXPECT_EQ(dir.Read("FILELST.TXT"), "pic.shp\r\nTwo.shp\r\nTWO.SHP\r\n");
}

// What a stopped run left under the list's work name is the run's own: it goes, and the new list
// takes its place. On Windows, whose names ignore case, any spelling of the name is that file;
// elsewhere another spelling is someone else's file (UnpackerPosixTest).
TEST(UnpackerTest, WorkListLeftUnderItsNameGoes) {
  std::vector<std::string> spellings = {"$filelst.txt.new"};
  if (testing_support::kWindowsHost) spellings.push_back("$FILELST.TXT.NEW");
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    ScratchDir dir;
    dir.Write(spelling, "half a list of a stopped run");
    dir.Write("Kavlen2.dat", BuildArchive({{"A", "x"}}));
    RunResult r = Unpack(dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The full set of names shows both that the work file is gone and that the list stands under
    // its proper name.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"A", "Kavlen2.dat", "filelst.txt"}));
    EXPECT_EQ(dir.Read("filelst.txt"), "A\r\n");
  }
}

// The whole archive is checked before the first file is created, so damage found in the last entry
// still leaves the directory with nothing but the archive.
TEST(UnpackerTest, DamagedArchivesCreateNothing) {
  const std::string good = BuildArchive({{"A.SHP", "abcdef"}, {"B.SHP", "gh"}});  // 3 entries
  // The numbers in the messages follow from the layout. Three entries need 4 + 3 * 17 = 55 bytes,
  // but count and one entry give 21. Two entries and one byte of data make 39, so the offset 40,
  // shown as 000028, is past the end. Thirteen letters N fill the name field and leave no room for
  // a zero byte.
  struct Case {
    const char* what;
    std::string archive;
    std::string message;  // part of standard error
  } cases[] = {
      {"empty file", "", "it holds 0 bytes, too few for its entry count"},
      {"three bytes", std::string("\x01\0\0", 3), "it holds 3 bytes"},
      {"directory past the end", Le32(3) + RawEntry(55, "A"),
       "its directory of 3 entries\nunpacker: needs 55 bytes, the file holds 21"},
      {"huge count", Le32(0x7FFFFFFF), "its directory of 2147483647 entries"},
      {"offset past the end", Le32(2) + RawEntry(38, "A") + RawEntry(40, "") + "x",
       "entry 1 has the offset 000028\nunpacker: past the end of the file (39 bytes)"},
      {"offset of 2^31", Le32(2) + RawEntry(38, "A") + RawEntry(0x80000000u, ""),
       "entry 1 has the offset 80000000\nunpacker: that is 2^31 or more"},
      {"name without zero byte", Le32(2) + RawEntry(38, std::string(13, 'N')) + RawEntry(38, ""),
       "the name of entry 0 holds no zero byte"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("Kavlen2.dat", c.archive);
    RunResult r = Unpack(dir);
    EXPECT_EQ(r.exitCode, 4) << c.what;
    EXPECT_NE(r.err.find(HostLines("unpacker: Kavlen2.dat is damaged: " + c.message)),
              std::string::npos)
        << c.what << ": " << r.err;
    EXPECT_NE(r.err.find("nothing was unpacked"), std::string::npos) << c.what;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Kavlen2.dat"}) << c.what;
  }
}

// The archive is 4 + 4 * 17 + 9 = 81 bytes long. Cuts below 4 lose the count and cuts below 72
// part of the directory. From 72 on only data is lost, and that is noticed because the closing
// entry's offset of 81 then lies past the end.
TEST(UnpackerTest, EveryTruncationOfAGoodArchiveIsRefusedAsDamaged) {
  const std::string good = BuildArchive({{"A.SHP", "abcdef"}, {"B.SHP", "gh"}, {"C", "i"}});
  ScratchDir dir;
  for (std::size_t length = 0; length < good.size(); ++length) {
    testing_support::WriteFile(dir / "Kavlen2.dat", good.substr(0, length));
    RunResult r = Unpack(dir);
    EXPECT_EQ(r.exitCode, 4) << "cut at " << length;
    EXPECT_NE(r.err.find("is damaged"), std::string::npos) << "cut at " << length;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"Kavlen2.dat"}) << "cut at " << length;
  }
  // The uncut archive must pass in the same directory, which shows that the refusals came from the
  // cuts and not from the archive or the directory.
  testing_support::WriteFile(dir / "Kavlen2.dat", good);
  EXPECT_EQ(Unpack(dir).exitCode, 0);
}

// The list's own rule ends a name at a carriage return and the list at a code 26: a member
// named so would take every later name from the list with it.
TEST(UnpackerTest, NamesTheListCannotHoldAreNeitherListedNorWritten) {
  // The bad name stands between two good ones, so the checks cover both what comes before it and
  // what comes after. The second field is how the message prints the name, with the control code
  // as a backslash escape.
  struct Case {
    std::string name, shown;
  } cases[] = {{"\x1AZ.SHP", "\\x1AZ.SHP"}, {"A\rB", "A\\x0DB"}};
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("Kavlen2.dat", BuildArchive({{"OK1", "1"}, {c.name, "lost"}, {"OK2", "2"}}));
    RunResult r = Unpack(dir);
    EXPECT_EQ(r.exitCode, 3) << c.shown;
    EXPECT_EQ(r.err, testing_support::HostLines("unpacker: entry 1 \"" + c.shown +
                                                "\" was neither listed nor written\n"
                                                "unpacker: the list cannot hold a carriage "
                                                "return or a code 26\n"));
    EXPECT_EQ(dir.Read("filelst.txt"), ListOf({"OK1", "OK2"})) << c.shown;
    EXPECT_EQ(dir.Read("OK2"), "2") << c.shown;
    // The member is missing from the list and from the disk alike. Names refused only as file
    // names are treated differently: they stay in the list.
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Kavlen2.dat", "OK1", "OK2", "filelst.txt"}));
  }
}

// These names can stand in the list but not on disk. The run keeps them in the list, reports each
// on standard error, goes on with the next member and ends with code 3.
TEST(UnpackerTest, UnsafeMemberNamesAreListedButNotWritten) {
  struct Case {
    std::string name;
    std::string reason;
    // The default copies the field above, so name must stay declared before shown. Only names with
    // control codes need to give their own form.
    std::string shown = name;  // as the message shows it
  } cases[] = {
      {"", "the name is empty"},
      {".", "the name stands for a directory"},
      {"..", "the name stands for a directory"},
      {"../ESCAPE", "the name holds a directory part"},
      {"/tmp/ESCAPE", "the name holds a directory part"},
      {"..\\ESCAPE", "the name holds a directory part"},
      {"C:ESCAPE", "the name holds a drive part"},
      // Nothing stands under the work file's name: the repacker finds it missing.
      {"$kavlen2.TMP", "it is a work file's name, which the repacker removes"},
      // Names no DOS could hold, which the repacker would never find: on every host.
      {"*.SHP", "the name holds * or ?, which DOS takes as wildcards"},
      {"A?.SHP", "the name holds * or ?, which DOS takes as wildcards"},
      {"\x01.SHP", "the name holds a control code, which no DOS name can", "\\x01.SHP"},
      {"A\x1F", "the name holds a control code, which no DOS name can", "A\\x1F"},
  };
  for (const Case& c : cases) {
    // The run takes place one level down, so a member written through "../" would land in the
    // outer directory, where the check of its names would find it.
    ScratchDir outer;
    ASSERT_TRUE(testing_support::MakeDirectory(outer / "work"));
    const std::string work = outer / "work";
    const std::string archive = BuildArchive({{"OK1", "1"}, {c.name, "evil"}, {"OK2", "2"}});
    testing_support::WriteFile(work + "/Kavlen2.dat", archive);
    RunResult r = Unpack(work);
    EXPECT_EQ(r.exitCode, 3) << c.name;
    EXPECT_EQ(r.err, HostLines("unpacker: entry 1 \"" +
                               (c.name == "..\\ESCAPE" ? std::string("..\\x5CESCAPE") : c.shown) +
                               "\" was not written\nunpacker: " + c.reason + "\n"));
    EXPECT_EQ(testing_support::ReadFile(work + "/OK1"), "1") << c.name;
    // A refused member still gets its progress dot, so the dots count members handled rather than
    // files written.
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "...") << c.name;
    // The refused name keeps its line at its place in the archive's order. For the empty name that
    // is an empty line between OK1 and OK2.
    EXPECT_EQ(testing_support::ReadFile(work + "/filelst.txt"), "OK1\r\n" + c.name + "\r\nOK2\r\n");
    EXPECT_EQ(testing_support::ReadFile(work + "/Kavlen2.dat"), archive) << c.name;
    EXPECT_EQ(testing_support::ReadFile(work + "/OK2"), "2") << c.name;
    EXPECT_EQ(outer.Names(), std::vector<std::string>{"work"}) << c.name;
    EXPECT_FALSE(testing_support::Exists("/tmp/ESCAPE"));
  }
}

// A list would name what stands under the refused member's name: the run goes on, but no list.
TEST(UnpackerTest, MemberThatCannotBeCreatedIsReportedAndTheRunGoesOnWithoutAList) {
  ScratchDir dir;
  // A directory under the member's name makes creating the file fail on any host, without links or
  // permissions.
  ASSERT_TRUE(testing_support::MakeDirectory(dir / "SUB"));
  dir.Write("Kavlen2.dat", BuildArchive({{"SUB", "x"}, {"NEXT", "y"}}));
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, HostLines("unpacker: cannot create \"SUB\" (entry 0): Is a directory\n" +
                             kNoListOverFiles));
  EXPECT_EQ(dir.Read("NEXT"), "y");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Kavlen2.dat", "NEXT", "SUB"}));
}

// The list's name is tried before any member is written, so failure there leaves no members
// behind. A member that cannot be created only costs the list, while the remaining members are
// still written.
TEST(UnpackerTest, ListThatCannotBeCreatedEndsTheRunAtOnce) {
  ScratchDir dir;
  ASSERT_TRUE(testing_support::MakeDirectory(dir / "filelst.txt"));
  dir.Write("Kavlen2.dat", BuildArchive({{"A", "x"}}));
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, HostLines("unpacker: cannot create filelst.txt: Is a directory\n"));
  EXPECT_FALSE(dir.Has("A"));
}

// On POSIX a newly opened file takes the lowest free descriptor. With 1 or 2 closed at the start,
// the archive or the list could receive that number, and the console text would then be written
// into it.
TEST(UnpackerTest, ClosedStandardStreamsNeverLandInTheList) {
  // Enough members for the progress marks to outgrow the output buffer while the list is open,
  // and one refused member for a message on standard error.
  testing_support::Members members = {{"..", "refused"}};
  for (int i = 0; i < 5000; ++i) members.emplace_back("M" + std::to_string(i), std::to_string(i));
  std::vector<std::string> names;
  for (const auto& member : members) names.push_back(member.first);
  const std::string archive = BuildArchive(members);
  // With 0 left open, the first file opened would take 1; with 0 closed as well, it would take 0
  // and the next one 1. The two sets thus put different files in the way of the console output.
  for (const std::vector<int>& closed : {std::vector<int>{1, 2}, std::vector<int>{0, 1, 2}}) {
    ScratchDir dir;
    dir.Write("Kavlen2.dat", archive);
    testing_support::RunOptions options;
    options.closed = closed;
    RunResult r = Unpack(dir, options);
    EXPECT_EQ(r.exitCode, 3) << closed.size();
    // The list must hold exactly the names, the refused ".." included, with no dots or messages
    // mixed in. The archive is compared below for the same reason.
    EXPECT_EQ(dir.Read("filelst.txt"), ListOf(names)) << closed.size();
    EXPECT_EQ(dir.Read("M4999"), "4999") << closed.size();
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive) << closed.size();
  }
}

// Entries a careless or unlucky directory holds under the names the unpacker writes. None may
// be truncated through another name, hang the run, or be replaced when it is read-only.
TEST(UnpackerTest, HostileEntriesUnderTheNamesItWritesAreNeverWrittenThrough) {
  const std::string archive = BuildArchive({{"A", "aa"}, {"DATA.BIN", "dd"}, {"B", "bb"}});
  // Builds the one-line form of the refusal. A member that turns out to be the archive has a
  // two-line message, which its cases spell out.
  const auto refused = [](const std::string& name, int entry, const std::string& why) {
    return "unpacker: cannot create \"" + name + "\" (entry " + std::to_string(entry) +
           "): " + why + "\n";
  };
  struct Case {
    const char* what;
    // (dir, outside); false where the host cannot make the entry (links and FIFOs)
    std::function<bool(const ScratchDir&, const ScratchDir&)> setUp;
    int exitCode;
    std::string err;
    std::string list;  // what "filelst.txt" must hold; empty: there is none
    // What these files must hold after the run; none, with no list: nothing may be created or
    // changed.
    testing_support::Members files = {};
  } cases[] = {
      {"the archive a symbolic link to a member's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         // The real archive now has a member's name and Kavlen2.dat only points to it. Writing
         // DATA.BIN would destroy the archive while it is being read, so that member must be
         // refused and the other two still written.
         return testing_support::RenameFile(d / "Kavlen2.dat", d / "DATA.BIN") &&
                testing_support::MakeSymlink("DATA.BIN", d / "Kavlen2.dat");
       },
       3,
       "unpacker: cannot create \"DATA.BIN\" (entry 1)\n"
       "unpacker: it is the archive under another name\n" +
           kNoListOverFiles,
       "",
       {{"A", "aa"}, {"B", "bb"}, {"DATA.BIN", archive}}},
      {"the archive hard-linked to a member's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         return testing_support::MakeHardLink(d / "Kavlen2.dat", d / "DATA.BIN");
       },
       3,
       "unpacker: cannot create \"DATA.BIN\" (entry 1)\n"
       "unpacker: it is the archive under another name\n" +
           kNoListOverFiles,
       "",
       {{"A", "aa"}, {"B", "bb"}, {"DATA.BIN", archive}}},
      // The list gets a fresh file of its own, so the member's name is no longer the list.
      {"an old list hard-linked to a member's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         // Both names lead to one file at first. Writing in place would mix the member B with the
         // list; replacing the name with a new file separates them, and each ends with its own
         // contents.
         d.Write("filelst.txt", "old list");
         return testing_support::MakeHardLink(d / "filelst.txt", d / "B");
       },
       0,
       "",
       ListOf({"A", "DATA.BIN", "B"}),
       {{"A", "aa"}, {"DATA.BIN", "dd"}, {"B", "bb"}}},
      {"the list a symbolic link to a member's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         // The target B does not exist yet, so following the link would create it as the list. The
         // run must instead stop before it writes anything.
         return testing_support::MakeSymlink("B", d / "filelst.txt");
       },
       3,
       "unpacker: cannot create filelst.txt\n"
       "unpacker: a symbolic link stands under that name; it is not followed\n",
       ""},
      {"the archive hard-linked to the list's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         return testing_support::MakeHardLink(d / "Kavlen2.dat", d / "filelst.txt");
       },
       3, "unpacker: cannot create filelst.txt: it is the archive under another name\n", ""},
      {"a FIFO under a member's name",
       [&](const ScratchDir& d, const ScratchDir&) { return testing_support::MakeFifo(d / "A"); },
       3,
       refused("A", 0, "not a regular file") + kNoListOverFiles,
       "",
       {{"DATA.BIN", "dd"}, {"B", "bb"}}},
      {"a FIFO under the list's name",
       [&](const ScratchDir& d, const ScratchDir&) {
         return testing_support::MakeFifo(d / "filelst.txt");
       },
       3, "unpacker: cannot create filelst.txt: not a regular file\n", ""},
      {"a read-only member file",
       [&](const ScratchDir& d, const ScratchDir&) {
         d.Write("A", "keep me");
         return testing_support::MakeReadOnly(d / "A");
       },
       3,
       refused("A", 0, "it is read-only") + kNoListOverFiles,
       "",
       {{"A", "keep me"}, {"DATA.BIN", "dd"}, {"B", "bb"}}},
      {"a read-only list",
       [&](const ScratchDir& d, const ScratchDir&) {
         d.Write("filelst.txt", "keep me");
         return testing_support::MakeReadOnly(d / "filelst.txt");
       },
       3, "unpacker: cannot create filelst.txt: it is read-only\n", ""},
      {"a symbolic link to a file outside under the list's name",
       [&](const ScratchDir& d, const ScratchDir& o) {
         o.Write("target", "keep me");
         return testing_support::MakeSymlink(o / "target", d / "filelst.txt");
       },
       3,
       "unpacker: cannot create filelst.txt\n"
       "unpacker: a symbolic link stands under that name; it is not followed\n",
       ""},
      {"a member's name hard-linked to a file outside: a fresh file takes the name",
       [&](const ScratchDir& d, const ScratchDir& o) {
         // The file outside shares its contents with B, so writing into B in place would change it
         // too. A new file under the name leaves the outside one alone, which the check of
         // "target" confirms.
         o.Write("target", "keep me");
         return testing_support::MakeHardLink(o / "target", d / "B");
       },
       0,
       "",
       ListOf({"A", "DATA.BIN", "B"}),
       {{"A", "aa"}, {"DATA.BIN", "dd"}, {"B", "bb"}}},
  };
  for (const Case& c : cases) {
    ScratchDir dir, outside;
    // The archive must be there before setUp runs, since several cases rename it or link to it.
    dir.Write("Kavlen2.dat", archive);
    if (!c.setUp(dir, outside)) {
      // A failed set-up is accepted only on hosts without these kinds of file. Elsewhere it fails
      // the test, so a case cannot drop out unnoticed.
      EXPECT_FALSE(testing_support::kPosixFileKinds) << c.what << ": cannot make the entry";
      continue;
    }
    // Taken after setUp, so the planted entry itself is part of what must stay unchanged.
    const std::string before = dir.Snapshot();
    RunResult r = Unpack(dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(r.err, HostLines(c.err)) << c.what;
    EXPECT_EQ(dir.Read("Kavlen2.dat"), archive) << c.what;
    if (outside.Has("target")) {
      EXPECT_EQ(outside.Read("target"), "keep me") << c.what;
    }
    // Neither a list nor files expected means that the list's own name was refused. The run then
    // stops before the first member, and the whole directory is compared.
    if (c.list.empty() && c.files.empty()) {
      EXPECT_EQ(dir.Snapshot(), before) << c.what << ": nothing may be created or changed";
      continue;
    }
    for (const auto& [name, bytes] : c.files)
      EXPECT_EQ(dir.Read(name), bytes) << c.what << ": " << name;
    // Members were written but one was refused, so neither the list nor its work file may remain.
    if (c.list.empty()) {
      EXPECT_FALSE(dir.Has("filelst.txt")) << c.what;
      EXPECT_FALSE(dir.Has("$filelst.txt.new")) << c.what;
      continue;
    }
    host::FileStatus st;
    ASSERT_EQ(host::StatusOfName(dir / "filelst.txt", false, st), 0) << c.what;
    // The kind is checked as well as the text, because reading by name alone would not tell a
    // regular file from a link to one.
    EXPECT_EQ(st.kind, host::FileKind::kRegular) << c.what;
    EXPECT_EQ(dir.Read("filelst.txt"), c.list) << c.what;
  }
}

}  // namespace
