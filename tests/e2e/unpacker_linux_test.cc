// The built unpacker against what only Linux gives: a symbolic link and a device node under the
// names it writes, and a pseudo-terminal as its screen.
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::RunResult;
using testing_support::ScratchDir;

using testing_support::Unpack;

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
  EXPECT_EQ(r.err, "unpacker: cannot create \"A\" (entry 0): not a regular file\n");
  EXPECT_EQ(dir.Read("B"), "bb");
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

// What a pseudo-terminal shows of an unpacker run in `dir`, and the exit code. The terminal
// turns each line feed into CR LF.
std::pair<std::string, int> OnATerminal(const ScratchDir& dir, const char* locale = "C.UTF-8") {
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    setenv("LC_ALL", locale, 1);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(UNPACKER_PATH, UNPACKER_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  close(terminal);
  int status = 0;
  waitpid(pid, &status, 0);
  return {shown, WEXITSTATUS(status)};
}

// On a terminal the progress marks are flushed as they are written, and standard error shares
// the screen with them: a refusal must not be glued to the marks before it.
TEST(UnpackerPosixTest, OnATerminalARefusalStartsOnANewLine) {
  ScratchDir dir;
  dir.Write("Kavlen2.dat", BuildArchive({{"A", "a"}, {"..", "x"}, {"B", "b"}}));
  const auto [shown, code] = OnATerminal(dir);
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(shown.ends_with("..\r\nunpacker: entry 1 \"..\" was not written: the name stands for a "
                              "directory\r\n.")) << shown;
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

}  // namespace
