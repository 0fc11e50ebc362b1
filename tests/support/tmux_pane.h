// A real terminal for the tests that watch the repacker from the outside: a tmux server of the
// test's own, with one pane, and its socket in a directory of its own that goes with the pane,
// so that no test run leaves sockets behind. POSIX only; the test skips where tmux is not
// installed.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace testing_support {

inline bool Have(const std::string& tool) { return !Shell("command -v " + tool).empty(); }

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The repacker as a pane's script starts it: its own pid in ".pid" (so that a test can signal
// it), then the program itself in place of that shell. `hold` names the files whose opens wait
// for the test (the preloaded slow_calls): the Nth such open waits until ".released" holds N
// bytes, which Pane::Release adds one at a time. ".released" starts with `pass` bytes: the
// opens that go through at once.
inline std::string Repacker(const std::string& hold = "", const std::string& locale = "C.UTF-8",
                            int pass = 0) {
  std::string command = "env -u COLORTERM TERM=screen LC_ALL=" + locale + " ";
  // A sanitizer's own library comes first in the list it checks; the stand-in is put before.
  if (!hold.empty())
    command += "LD_PRELOAD=" SLOW_CALLS_PATH " KAVLEN_HOLD_SUFFIX=" + hold +
               " KAVLEN_HOLD_FILE=.released ASAN_OPTIONS=verify_asan_link_order=0 ";
  return "sh -c 'echo $$ > .pid; head -c " + std::to_string(pass) +
         " /dev/zero > .released; exec " + command + REPACKER_PATH + "'";
}

// One pane of `columns` x `rows` running `script` with bash in `dir`. The script's lines end
// with a long sleep, so that the pane stays to be read; a script that writes its program's exit
// code to ".exit-code" lets ExitCode read it.
class Pane {
 public:
  Pane(const ScratchDir& dir, const std::string& script, int columns = 80, int rows = 25)
      : dir_(dir), socket_(socketDir_ / "tmux") {
    for (const char* name : {".pid", ".exit-code", ".keys", ".before", ".after", ".released"})
      unlink((dir / name).c_str());
    dir.Write(".run.sh", "cd '" + dir.path() + "' || exit\n" + script + "\nsleep 600\n");
    Tmux("new-session -d -s run -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         " 'bash --norc --noprofile " + dir.path() + "/.run.sh'");
  }
  ~Pane() { Tmux("kill-server"); }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  std::string Tmux(const std::string& args) const {
    return Shell("tmux -S '" + socket_ + "' -f /dev/null " + args + " 2>&1");
  }
  std::string Text() const { return Tmux("capture-pane -p -t run"); }
  // The text with the colours as escape sequences.
  std::string Colours() const { return Tmux("capture-pane -p -e -t run"); }
  // "column,row", both counted from 0, and a line end.
  std::string Cursor() const { return Tmux("display -p -t run '#{cursor_x},#{cursor_y}'"); }
  void Keys(const std::string& keys) const { Tmux("send-keys -t run " + keys); }
  // Lets the next held open go on.
  void Release() const { Shell("printf x >> '" + dir_ / ".released" + "'"); }
  void Resize(int columns, int rows) const {
    Tmux("resize-window -t run -x " + std::to_string(columns) + " -y " + std::to_string(rows));
  }
  // The repacker's own process, named in ".pid".
  std::string ProgramPid() const { return Wait(".pid", 20); }
  void Signal(const std::string& name) const {
    Shell("kill -" + name + " " + ProgramPid() + " 2>&1");
  }
  // Whether the repacker is stopped, after up to `seconds`.
  bool WaitUntilStopped(int seconds) const {
    const std::string stat = "/proc/" + ProgramPid() + "/stat";
    for (int i = 0; i < seconds * 50; ++i, Sleep(20)) {
      const std::string text = ReadFileIfPresent(stat);
      const std::size_t end = text.rfind(')');
      if (end != std::string::npos && end + 2 < text.size() &&
          (text[end + 2] == 'T' || text[end + 2] == 't'))
        return true;
    }
    return false;
  }

  // The file `name` that the script writes, once it is there (without its line end), or "".
  std::string Wait(const std::string& name, int seconds) const {
    for (int i = 0; i < seconds * 50; ++i, Sleep(20)) {
      std::string text = ReadFileIfPresent(dir_ / name);
      if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
    }
    return "";
  }
  bool WaitForText(const std::string& text, int seconds) const {
    for (int i = 0; i < seconds * 50; ++i, Sleep(20))
      if (Text().find(text) != std::string::npos) return true;
    return false;
  }
  // The exit code in ".exit-code" once the script has written it, or -1 after `seconds`.
  int ExitCode(int seconds) const {
    const std::string code = Wait(".exit-code", seconds);
    return code.empty() ? -1 : std::stoi(code);
  }

 private:
  const ScratchDir& dir_;
  const ScratchDir socketDir_;  // made before socket_, removed after the server is gone
  std::string socket_;
};

// The pane shows exactly `picture` on its rows, and nothing below it.
inline void ExpectShows(const Pane& pane, const std::string& picture) {
  const std::vector<std::string> shown = Lines(pane.Text());
  const std::vector<std::string> expected = Lines(picture);
  ASSERT_GE(shown.size(), expected.size()) << pane.Text();
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(shown[i], expected[i]) << "row " << i + 1;
  for (std::size_t i = expected.size(); i < shown.size(); ++i)
    EXPECT_EQ(shown[i], "") << "row " << i + 1;
}

}  // namespace testing_support
