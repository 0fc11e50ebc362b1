// Runs side by side in one directory: while one run is at work there, every other run ends at
// once with its answer and writes nothing, and the one at work completes exactly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "tests/support/held_run.h"
#include "tests/support/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::BuildArchive;
using testing_support::ListOf;
using testing_support::RunResult;
using testing_support::ScratchDir;
using testing_support::StoppedOnceThere;

constexpr char kLockedMessage[] =
    "unpacker: another unpacker or repacker is at work in this directory\n"
    "unpacker: it holds the directory locked; nothing was unpacked\n"
    "unpacker: wait for it to end and run again\n";
constexpr char kLockedStop[] = "Runtime error 005 at 0001:0046.\r\n";

// Members enough for a run to last a while; their files and their list.
struct Game {
  explicit Game(int count) {
    for (int i = 0; i < count; ++i)
      members.emplace_back(
          "M" + std::to_string(i) + ".SHP",
          std::string(static_cast<std::size_t>(50 + i % 700), static_cast<char>('a' + i % 26)));
    for (const auto& [name, bytes] : members) names.push_back(name);
    archive = BuildArchive(members);
    list = ListOf(names);
  }
  void Unpacked(const ScratchDir& dir) const {
    for (const auto& [name, bytes] : members) dir.Write(name, bytes);
    dir.Write("filelst.txt", list);
  }
  testing_support::Members members;
  std::vector<std::string> names;
  std::string archive, list;
};

// A second run, of either program, started while the first is held mid-run: it ends at once
// with its answer, writing nothing, and the first, continued, completes exactly.
TEST(ConcurrentRunsTest, ASecondRunWhileTheFirstIsStoppedEndsAtOnceWithItsAnswer) {
  const Game game(3000);
  struct First {
    const char* program;
    const char* workFile;  // shows while the run is at work
  } firsts[] = {{REPACKER_PATH, "$Kavlen2.tmp"}, {UNPACKER_PATH, "$filelst.txt.new"}};
  for (const First& first : firsts) {
    SCOPED_TRACE(first.program);
    ScratchDir dir;
    const bool repacking = first.program == std::string(REPACKER_PATH);
    int pid = -1;
    // A run that a busy machine let end before it was held is tried again.
    for (int attempt = 0; attempt < 20 && pid < 0; ++attempt) {
      for (const std::string& name : dir.Names()) testing_support::RemoveFile(dir / name);
      dir.Write("Kavlen2.dat", repacking ? "the old archive" : game.archive);
      if (repacking) game.Unpacked(dir);
      pid = testing_support::Start(first.program, dir.path());
      if (!StoppedOnceThere(pid, dir.path(), first.workFile)) pid = -1;
    }
    ASSERT_GT(pid, 0) << "no run was held mid-run";
    const std::string held = dir.Snapshot();
    RunResult unpacker = testing_support::Unpack(dir);
    EXPECT_EQ(unpacker.exitCode, 3);
    EXPECT_EQ(unpacker.err, kLockedMessage);
    RunResult repacker = testing_support::Repack(dir);
    EXPECT_EQ(repacker.exitCode, 5);
    EXPECT_TRUE(repacker.out.ends_with(kLockedStop)) << repacker.out;
    EXPECT_EQ(dir.Snapshot(), held);
    kill(pid, SIGCONT);
    EXPECT_EQ(testing_support::Wait(pid), 0);
    EXPECT_EQ(dir.Read("Kavlen2.dat"), game.archive);
    EXPECT_EQ(dir.Read("filelst.txt"), game.list);
    EXPECT_EQ(dir.Read("M2999.SHP"), game.members.back().second);
    EXPECT_EQ(dir.Names().size(), 3002u);  // members, list and archive: no work file, no lock file
  }
}

// What each run of a trial said, read from the files its shell left.
std::map<std::string, std::string> Outcomes(const ScratchDir& logs,
                                            const std::vector<std::string>& runs) {
  std::map<std::string, std::string> outcome;
  for (const std::string& run : runs) {
    outcome[run + ".code"] = testing_support::ReadFileIfPresent(logs / (run + ".code"));
    outcome[run + ".out"] = testing_support::ReadFileIfPresent(logs / (run + ".out"));
    outcome[run + ".err"] = testing_support::ReadFileIfPresent(logs / (run + ".err"));
  }
  return outcome;
}

// Runs started together, 20 trials of each pairing: every run completes exactly or ends at
// once with the answer of a directory in use, and no run says 0 beside a wrong archive or list.
TEST(ConcurrentRunsTest, RunsStartedTogetherCompleteExactlyOrGiveTheLockAnswer) {
  const Game game(400);
  const std::string u = UNPACKER_PATH, r = REPACKER_PATH;
  // Each run's output and exit code go to files of their own, outside the game's directory.
  const auto run = [](const std::string& program, const std::string& tag) {
    return "{ '" + program + "' >\"$L/" + tag + ".out\" 2>\"$L/" + tag + ".err\"; echo $? >\"$L/" +
           tag + ".code\"; }";
  };
  struct Pairing {
    const char* what;
    std::string script;
    std::vector<std::string> runs;
  } pairings[] = {
      {"two repackers", run(r, "r1") + " & " + run(r, "r2") + " & wait", {"r1", "r2"}},
      {"two unpackers", run(u, "u1") + " & " + run(u, "u2") + " & wait", {"u1", "u2"}},
      {"unpacker && repacker beside an unpacker",
       "(" + run(u, "u1") + "; [ \"$(cat \"$L/u1.code\")\" = 0 ] && " + run(r, "r1") + ") & " +
           run(u, "u2") + " & wait",
       {"u1", "r1", "u2"}},
  };
  for (const Pairing& pairing : pairings) {
    std::map<std::string, int> tally;
    for (int trial = 0; trial < 20; ++trial) {
      SCOPED_TRACE(std::string(pairing.what) + ", trial " + std::to_string(trial));
      ScratchDir dir, logs;
      const bool repackFirst = pairing.runs.front() == "r1";
      dir.Write("Kavlen2.dat", repackFirst ? "the old archive" : game.archive);
      if (repackFirst) game.Unpacked(dir);
      testing_support::RunOptions options;
      options.args = {"-c", pairing.script};
      options.env = {"L=" + logs.path()};
      ASSERT_EQ(testing_support::Run("/bin/sh", dir.path(), options).exitCode, 0);
      const auto outcome = Outcomes(logs, pairing.runs);
      bool someCompleted = false;
      for (const std::string& name : pairing.runs) {
        const std::string code = outcome.at(name + ".code");
        if (code.empty()) continue;  // the chain's repacker, not run after a locked unpacker
        ++tally[name + " " + code.substr(0, code.size() - 1)];
        if (code == "0\n") {
          someCompleted = true;
        } else if (name[0] == 'u') {
          EXPECT_EQ(code, "3\n") << name;
          EXPECT_EQ(outcome.at(name + ".err"), kLockedMessage) << name;
        } else {
          EXPECT_EQ(code, "5\n") << name;
          EXPECT_TRUE(outcome.at(name + ".out").ends_with(kLockedStop)) << name;
        }
      }
      EXPECT_TRUE(someCompleted);
      // Whatever completed left it exact: the archive, its list, its members.
      EXPECT_EQ(dir.Read("Kavlen2.dat"), game.archive);
      EXPECT_EQ(dir.Read("filelst.txt"), game.list);
      for (const auto& [name, bytes] : game.members) ASSERT_EQ(dir.Read(name), bytes) << name;
      EXPECT_EQ(dir.Names().size(), game.members.size() + 2);
    }
    std::string seen;
    for (const auto& [what, count] : tally) seen += " " + what + ": " + std::to_string(count) + ";";
    std::printf("%s:%s\n", pairing.what, seen.c_str());
  }
}

}  // namespace
