// What the Windows build does apart from the Linux one, run under wine: text on the standard
// streams ends its lines with CR LF while files stay byte for byte, names are code page 437 in
// UTF-16, read-only is the file's attribute, and names Windows would change are refused.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dos/file_services.h"
#include "files/directory.h"
#include "format/cp437.h"
#include "host/files.h"
#include "tests/support/programs.h"
#include "tests/support/repacker_screen.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::AllBytes;
using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::Members;
using testing_support::RunResult;
using testing_support::ScratchDir;

using testing_support::Repack;
using testing_support::Unpack;

// Every "\n" of `text` stands behind a CR, and no CR stands doubled before one.
void ExpectCrLfLines(const std::string& text, const char* what) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << what << ": a bare line feed at " << i;
    EXPECT_FALSE(i > 1 && text[i - 2] == '\r') << what << ": CR CR LF at " << i;
  }
}

TEST(WindowsBuildTest, RoundTripKeepsEveryByteAndHighCodePageNames) {
  // Names with the PC's letters and signs (80h to FFh), members with every byte value and the
  // bytes a text mode would change (CR LF, LF, 1Ah).
  const Members members = {{"\x8E\x99.SHP", AllBytes()},
                           {"\x80\x81\x82\x83.PAL", "\r\n\x1A\n\n\r"},
                           {"\xE1\xE2\xE3.TXT",
                            "text\x1A"
                            "after"},
                           {"\xB0\xDB\xFE", std::string(70000, '\x1A')},
                           {"\xA0\xA4\xA5.SHP", ""},
                           {"plain.shp", "\n"}};
  std::vector<std::string> names;
  ScratchDir mod;
  // On the disk the names are the PC's characters, in UTF-16 through the host.
  for (const auto& [name, bytes] : members) {
    mod.Write(format::NameToUtf8(name), bytes);
    names.push_back(name);
  }
  mod.Write("filelst.txt", ListOf(names));
  RunResult repacked = Repack(mod);
  ASSERT_EQ(repacked.exitCode, 0) << repacked.out;
  const std::string archive = mod.Read("Kavlen2.dat");
  EXPECT_EQ(archive, BuildArchive(members));  // the names' own bytes in the directory

  ScratchDir check;
  check.Write("Kavlen2.dat", archive);
  RunResult unpacked = Unpack(check);
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
  for (const auto& [name, bytes] : members)
    EXPECT_EQ(check.Read(format::NameToUtf8(name)), bytes) << name;
  EXPECT_EQ(check.Read("filelst.txt"), ListOf(names));
  // On the disk the names are the PC's characters, not the ANSI page's.
  EXPECT_EQ(GetFileAttributesW((host::NativePath(check.path()) / L"\u00C4\u00D6.SHP").c_str()) !=
                INVALID_FILE_ATTRIBUTES,
            true);
  std::vector<std::string> expected = {"Kavlen2.dat", "filelst.txt"};
  for (const std::string& name : names) expected.push_back(format::NameToUtf8(name));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(check.Names(), expected);
}

TEST(WindowsBuildTest, UnpackerListsWithCrLfLineEndsAndNamesAsTheirBytes) {
  ScratchDir dir;
  // A name holding a line feed is listed as it stands, and refused: no DOS name holds one.
  dir.Write("Kavlen2.dat", BuildArchive({{"A.SHP", "abc"}, {"X\nY", "x"}, {"\x8E.SHP", "e"}}));
  RunResult r = Unpack(dir);
  EXPECT_EQ(r.out,
            "\r\n4 shp files\r\n"
            "  0 000048 A.SHP\r\n"
            "  1 00004B X\nY\r\n"
            "  2 00004C \x8E.SHP\r\n"
            "  3 00004D \r\n"
            "...");
  EXPECT_EQ(r.err,
            "unpacker: entry 1 \"X\\x0AY\" was not written\r\n"
            "unpacker: the name holds a control code, which no DOS name can\r\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(dir.Read("filelst.txt"), "A.SHP\r\nX\nY\r\n\x8E.SHP\r\n");  // a file: as DOS wrote it
  EXPECT_EQ(dir.Read("\u00C4.SHP"), "e");
}

TEST(WindowsBuildTest, RepackerPictureStopsAndMissingFilesEndTheirLinesWithCrLf) {
  ScratchDir done;
  done.Write("A.SHP", "a");
  done.Write("filelst.txt", ListOf({"A.SHP"}));
  RunResult success = Repack(done);
  EXPECT_EQ(success.exitCode, 0);
  ExpectCrLfLines(success.out, "success");
  EXPECT_TRUE(success.out.ends_with("\r\nAll done.... A new Kavlen2.dat was created.\r\n"))
      << success.out;

  ScratchDir missing;
  missing.Write("filelst.txt", ListOf({"GONE.SHP", "\x8E.SHP"}));
  RunResult report = Repack(missing);
  EXPECT_EQ(report.exitCode, 1);
  ExpectCrLfLines(report.out, "missing files");
  EXPECT_NE(report.out.find("\r\nERROR! Missing :GONE.SHP\r\nERROR! Missing :\xC3\x84.SHP\r\n\r\n"
                            "2 missing file(s)\r\nProgram has stopped"),
            std::string::npos)
      << report.out;

  ScratchDir big;
  big.Write("BIG.SHP", "");
  ASSERT_TRUE(testing_support::ResizeFile(big / "BIG.SHP", 2147483647LL - 10));
  big.Write("filelst.txt", ListOf({"BIG.SHP"}));
  RunResult stop = Repack(big);
  EXPECT_EQ(stop.exitCode, 215);
  ExpectCrLfLines(stop.out, "error stop");
  EXPECT_TRUE(
      stop.out.ends_with("Adjusting header............\r\nRuntime error 215 at 0021:00A8.\r\n"))
      << stop.out;
}

TEST(WindowsBuildTest, ReadOnlyAttributeKeepsFilesFromBothPrograms) {
  ScratchDir dir;
  dir.Write("A.SHP", "keep me");
  ASSERT_TRUE(testing_support::MakeReadOnly(dir / "A.SHP"));
  dir.Write("Kavlen2.dat", BuildArchive({{"A.SHP", "new"}, {"B.SHP", "b"}}));
  RunResult unpacked = Unpack(dir);
  EXPECT_EQ(unpacked.exitCode, 3);
  EXPECT_EQ(unpacked.err,
            "unpacker: cannot create \"A.SHP\" (entry 0): it is read-only\r\n"
            "unpacker: no filelst.txt was written, as the files above are not those members\r\n"
            "unpacker: they are kept as they were: move them away and unpack again\r\n");
  EXPECT_EQ(dir.Read("A.SHP"), "keep me");
  EXPECT_EQ(dir.Read("B.SHP"), "b");
  // No list names the read-only file for a member whose bytes it does not hold.
  EXPECT_FALSE(dir.Has("filelst.txt"));

  // Listed, it counts as missing: its attribute says it could not be opened for writing.
  dir.Write("filelst.txt", ListOf({"A.SHP", "B.SHP"}));
  RunResult repacked = Repack(dir);
  EXPECT_EQ(repacked.exitCode, 1);
  EXPECT_NE(repacked.out.find("ERROR! Missing :A.SHP\r\n"), std::string::npos) << repacked.out;
}

TEST(WindowsBuildTest, TheHostItselfRefusesToWriteAReadOnlyFile) {
  ScratchDir dir;
  dir.Write("RO", "data");
  ASSERT_TRUE(testing_support::MakeReadOnly(dir / "RO"));
  host::FileHandle file = host::kNoFile;
  const host::SystemError error = host::Open(dir / "RO", host::kWrite, file);
  if (error == 0) {
    host::CloseQuietly(file);
    GTEST_SKIP() << "this host (wine run as root) opens a read-only file for writing; the "
                    "programs refuse by the attribute themselves, as the test above shows";
  }
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST(WindowsBuildTest, DeviceNamesAndNamesWindowsWouldChangeAreListedButNotWritten) {
  struct Case {
    std::string name;
    std::string reason;
  } cases[] = {
      {"NUL.SHP", "it is a device name on Windows"},
      {"AUX", "it is a device name on Windows"},
      {"con.txt", "it is a device name on Windows"},
      {"COM1", "it is a device name on Windows"},
      {"lpt9.pal", "it is a device name on Windows"},
      {"PRN", "it is a device name on Windows"},
      {"DOT.", "Windows would drop the dot or blank at its end"},
      {"BLANK ", "Windows would drop the dot or blank at its end"},
      {"A<B", "Windows allows none of < > \" | ? * in names"},
      {"PIPE|", "Windows allows none of < > \" | ? * in names"},
      // These no DOS name could hold, on any host.
      {"Q?", "the name holds * or ?, which DOS takes as wildcards"},
      {"STAR*", "the name holds * or ?, which DOS takes as wildcards"},
      {"\x01", "the name holds a control code, which no DOS name can"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string archive = BuildArchive({{"OK1", "1"}, {c.name, "device"}, {"OK2", "2"}});
    dir.Write("Kavlen2.dat", archive);
    RunResult r = Unpack(dir);
    std::string shown;
    for (unsigned char ch : c.name) {
      if (ch >= 0x20 && ch < 0x7F && ch != '"' && ch != '\\') {
        shown.push_back(static_cast<char>(ch));
      } else {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", ch);
        shown += hex;
      }
    }
    EXPECT_EQ(r.exitCode, 3) << c.name;
    EXPECT_EQ(r.err, "unpacker: entry 1 \"" + shown +
                         "\" was not written\r\nunpacker: " + c.reason + "\r\n");
    EXPECT_EQ(dir.Read("filelst.txt"), "OK1\r\n" + c.name + "\r\nOK2\r\n") << c.name;
    EXPECT_EQ(dir.Read("OK2"), "2") << c.name;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"Kavlen2.dat", "OK1", "OK2", "filelst.txt"}))
        << c.name;
  }
}

// Listed, a device name is no file: it counts as missing, and nothing is read from the device.
TEST(WindowsBuildTest, DeviceNamesInTheListAreMissingFiles) {
  ScratchDir dir;
  dir.Write("filelst.txt", ListOf({"NUL", "CON", "aux.shp", "COM1", "LPT1"}));
  const std::string before = dir.Snapshot();
  RunResult r = Repack(dir);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("ERROR! Missing :NUL\r\nERROR! Missing :CON\r\nERROR! Missing :aux.shp\r\n"
                       "ERROR! Missing :COM1\r\nERROR! Missing :LPT1\r\n\r\n5 missing file(s)\r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(dir.Snapshot(), before);
}

// The game, or an editor, holding the old archive open without letting others delete it: the
// replace is denied (5), the old archive stays and the new one goes with the stop.
TEST(WindowsBuildTest, AnArchiveHeldOpenByAnotherProgramStopsTheReplaceWithFive) {
  ScratchDir dir;
  dir.Write("A.SHP", "a");
  dir.Write("filelst.txt", ListOf({"A.SHP"}));
  dir.Write("Kavlen2.dat", "the old archive");
  HANDLE held = CreateFileW(host::NativePath(dir / "Kavlen2.dat").c_str(), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  RunResult r = Repack(dir);
  CloseHandle(held);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_TRUE(
      r.out.ends_with("Creating dat file........... 1\r\nRuntime error 005 at 0028:00C4.\r\n"))
      << r.out;
  EXPECT_EQ(r.err,
            "repacker: putting the new archive in place of \"Kavlen2.dat\" failed:\r\n"
            "repacker: DOS error 5 (access denied)\r\n"
            "repacker: the old Kavlen2.dat is kept as it was\r\n"
            "repacker: $Kavlen2.dat.new was removed; $Kavlen2.tmp goes with the next "
            "repack\r\n");
  EXPECT_EQ(dir.Read("Kavlen2.dat"), "the old archive");
  EXPECT_FALSE(dir.Has("$Kavlen2.dat.new"));
}

// The DOS numbers of real Win32 failures: a file another program holds without sharing the
// write gives 32 (sharing violation), as DOS with file sharing did; a name Windows refuses is a
// path not found (3).
TEST(WindowsBuildTest, FailingCallsGiveTheDosNumbersOfTheirFaults) {
  ScratchDir dir;
  dir.Write("HELD", "data");
  HANDLE held = CreateFileW(host::NativePath(dir / "HELD").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  files::Directory directory;
  dos::Handle h = dos::kNoHandle;
  const std::uint16_t open = dos::Open(directory, dir / "HELD", dos::Access::kReadWrite, h);
  const std::uint16_t create = dos::Create(directory, dir / "HELD", h);
  const std::uint16_t remove = dos::Delete(directory, dir / "HELD");
  CloseHandle(held);
  EXPECT_EQ(open, 32);
  EXPECT_EQ(create, 32);
  EXPECT_EQ(remove, 32);
  EXPECT_EQ(dir.Read("HELD"), "data");
  EXPECT_EQ(dos::Open(directory, dir / "A<B", dos::Access::kReadOnly, h), dos::kPathNotFound);
  EXPECT_EQ(dos::Create(directory, dir / "A<B", h), dos::kPathNotFound);
  EXPECT_EQ(h, dos::kNoHandle);
}

// A full disk, as the test run mounted it (small_disk.sh): a write gives 101, and both programs
// stop there with their message and leave the user's files as they were.
TEST(WindowsBuildTest, AFullDiskGives101AndKeepsTheFiles) {
  const char* disk = std::getenv("KAVLEN_SMALL_DISK");
  if (disk == nullptr || !testing_support::Exists(std::string(disk) + "/.mounted"))
    GTEST_SKIP() << "no small disk was mounted for this run (it may not mount)";
  const std::string full = disk;

  files::Directory directory;
  dos::Handle h = dos::kNoHandle;
  ASSERT_EQ(dos::Create(directory, full + "/A", h), 0);
  const std::string bytes(128 * 1024, 'a');
  std::size_t written = 0;
  EXPECT_EQ(dos::Write(h, bytes.data(), bytes.size(), written), dos::kDiskFull);
  EXPECT_LT(written, bytes.size());
  EXPECT_EQ(dos::Close(h), 0);
  ASSERT_EQ(dos::Delete(directory, full + "/A"), 0);

  const std::string archive =
      BuildArchive({{"BIG1", std::string(30000, 'x')}, {"BIG2", std::string(30000, 'y')}});
  testing_support::WriteFile(full + "/Kavlen2.dat", archive);
  const RunResult unpacked = Unpack(full);
  EXPECT_EQ(unpacked.exitCode, 3);
  EXPECT_TRUE(unpacked.err.starts_with("unpacker: the disk is full at entry ")) << unpacked.err;
  EXPECT_NE(unpacked.err.find("no filelst.txt was written: make room on the disk and unpack again"),
            std::string::npos)
      << unpacked.err;
  EXPECT_TRUE(testing_support::ReadFile(full + "/Kavlen2.dat") == archive);
  // The member that did not fit is removed, not left short.
  EXPECT_FALSE(testing_support::Exists(full + "/BIG2") &&
               testing_support::ReadFile(full + "/BIG2") != std::string(30000, 'y'));
  EXPECT_FALSE(testing_support::Exists(full + "/BIG1") &&
               testing_support::ReadFile(full + "/BIG1") != std::string(30000, 'x'));
  for (const char* name : {"BIG1", "BIG2", "filelst.txt"})
    testing_support::RemoveFile(full + "/" + name);

  // The old archive takes the unpacked one's room first.
  const std::string old(20000, 'o');
  testing_support::WriteFile(full + "/Kavlen2.dat", old);
  testing_support::WriteFile(full + "/M.SHP", std::string(30000, 'm'));
  testing_support::WriteFile(full + "/filelst.txt", ListOf({"M.SHP"}));
  const RunResult repacked = Repack(full);
  EXPECT_EQ(repacked.exitCode, 101);
  EXPECT_TRUE(
      repacked.out.ends_with("Creating dat file...........\r\nRuntime error 101 at 0029:001E.\r\n"))
      << repacked.out;
  EXPECT_TRUE(testing_support::ReadFile(full + "/Kavlen2.dat") == old);
}

}  // namespace
