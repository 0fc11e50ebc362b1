#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <string>

#include "host/calls_posix.h"
#include "host/terminal.h"
#include "host/volumes.h"

namespace host::terminal {
namespace {

// SIGQUIT (Ctrl-\) ends the run like SIGTERM, after the terminal is left as it was found.
constexpr int kWatched[] = {SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGQUIT};

// Set by WatchSignals before the handlers are installed, then only read by the handlers;
// UnwatchSignals runs on the thread that took the signals, once they are no longer taken.
SignalActions actions{};
struct sigaction previous[sizeof kWatched / sizeof kWatched[0]];
bool watching = false;
// The program's thread's own: its signal mask before BlockWatchedSignals.
sigset_t maskBefore;

// The echo bits SilenceInput cleared; 0 when nothing is to be restored. Written by the
// display's thread and its handlers, which never run beside each other.
volatile std::sig_atomic_t clearedEcho = 0;

bool InputIsOutputTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  struct stat in {
  }, out{};
  if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) return false;
  return in.st_rdev == out.st_rdev;
}

bool InForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// A background process that changes or flushes its terminal's modes would be stopped by
// SIGTTOU; at the end of a run it must simply go on.
template <typename Call>
int WithoutTtou(Call call) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  const int result = RetryInterrupted(call);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return result;
}

sigset_t DisplaySignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kWatched) sigaddset(&set, signal);
  return set;
}

// A display signal that comes while one of their handlers runs waits for it to return: a Ctrl-Z
// inside SIGTERM's leaving could otherwise silence the input again after it was restored.
void Install(int signal, void (*handler)(int)) { SetHandler(signal, handler, DisplaySignals()); }

void OnResize(int) { actions.repaint(); }

void OnContinue(int) {
  const int saved = errno;
  SilenceInput();
  actions.repaint();
  errno = saved;
}

void OnSuspend(int signal);

void OnSuspend(int signal) {
  const int saved = errno;
  RestoreInput();
  actions.leave();
  HandleAndLetThrough({signal}, SIG_DFL);
  raise(signal);  // the program stops here; SIGCONT's handler runs when it goes on
  Install(signal, OnSuspend);
  errno = saved;
}

void OnTerminate(int signal) {
  RestoreInput();
  actions.leave();
  // A work file that would pass for finished goes before the program does.
  RemoveMarkedFileNow();
  HandleAndLetThrough({signal}, SIG_DFL);
  raise(signal);
}

// The watched signals and the break (SIGINT, whose handler is the break's own): while the
// display runs they are all taken on its thread, which never sits long in a system call.
sigset_t WatchedSet() {
  sigset_t set = DisplaySignals();
  sigaddset(&set, SIGINT);
  return set;
}

bool Ends(int signal) { return signal == SIGTERM || signal == SIGQUIT; }

// The codeset name of the user's locale as the environment names it, for a locale the host
// does not have installed (setlocale fails, but the terminal still speaks UTF-8).
bool EnvironmentNamesUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string locale(value);
    const std::size_t dot = locale.find('.');
    if (dot == std::string::npos) return false;
    const std::string codeset = locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
    return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "utf8") == 0;
  }
  return false;
}

}  // namespace

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

bool TerminalTypeUsable() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

Output BeginOutput() { return Output::kSequences; }
void EndOutput() {}

// A terminal takes the sequences: there is no cell path.
bool DrawCells(const Cell*, int, int, int, int, bool, int) { return false; }

bool OutputSize(int& columns, int& rows) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
    return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool LocaleIsUtf8() {
  // Only the answer is kept: the programs' own logic stays in the "C" locale.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string before = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr) return EnvironmentNamesUtf8();
  const char* codeset = nl_langinfo(CODESET);
  const bool utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, before.c_str());
  return utf8;
}

bool WriteOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {  // someone made the terminal non-blocking
      pollfd wait{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return false;  // EIO after a hang-up, or the like: the display is gone
  }
  return true;
}

bool WriteFrame(std::string_view bytes) {
  const sigset_t held = DisplaySignals();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &held, &before);
  const bool written = WriteOutput(bytes);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);  // a signal held meanwhile is taken here
  return written;
}

void SilenceInput() {
  if (clearedEcho != 0 || !InputIsOutputTerminal() || !InForeground()) return;
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return;
  const tcflag_t echo = modes.c_lflag & (ECHO | ECHONL);
  if (echo == 0) return;
  modes.c_lflag &= ~(ECHO | ECHONL);
  // TCSANOW: the keys typed so far stay queued.
  if (WithoutTtou([&] { return tcsetattr(STDIN_FILENO, TCSANOW, &modes); }) == 0)
    clearedEcho = static_cast<std::sig_atomic_t>(echo);
}

void RestoreInput() {
  const tcflag_t echo = static_cast<tcflag_t>(clearedEcho);
  if (echo == 0) return;
  clearedEcho = 0;
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return;  // the terminal is gone
  modes.c_lflag |= echo;
  WithoutTtou([&] { return tcsetattr(STDIN_FILENO, TCSANOW, &modes); });
}

void DiscardTypedKeys() {
  if (!isatty(STDIN_FILENO) || !InForeground()) return;
  WithoutTtou([] { return tcflush(STDIN_FILENO, TCIFLUSH); });
}

void WatchSignals(const SignalActions& watched) {
  actions = watched;
  for (std::size_t i = 0; i < sizeof kWatched / sizeof kWatched[0]; ++i) {
    const int signal = kWatched[i];
    sigaction(signal, nullptr, &previous[i]);
    if (previous[i].sa_handler == SIG_IGN) continue;  // what the caller chose to ignore stays so
    if (watched.repaint == nullptr && !Ends(signal)) continue;
    Install(signal, signal == SIGWINCH  ? OnResize
                    : signal == SIGCONT ? OnContinue
                    : signal == SIGTSTP ? OnSuspend
                                        : OnTerminate);
  }
  watching = true;
}

void UnwatchSignals() {
  if (!watching) return;
  watching = false;
  for (std::size_t i = 0; i < sizeof kWatched / sizeof kWatched[0]; ++i)
    sigaction(kWatched[i], &previous[i], nullptr);
}

void BlockWatchedSignals() {
  const sigset_t set = WatchedSet();
  pthread_sigmask(SIG_BLOCK, &set, &maskBefore);
}

void RestoreSignalMask() { pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr); }

}  // namespace host::terminal
