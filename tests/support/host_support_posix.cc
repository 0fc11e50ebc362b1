// The POSIX twin of the tests' host support: scratch directories, files and links by POSIX
// calls, and the process runner (fork, execve, pipes).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/test_support.h"

// Does the tests' host work with POSIX calls: scratch directories, single file operations, child
// programs and the open file limit. Run forks, prepares the child and replaces it by execve, while
// the parent gathers both output streams to their end and then reaps it. Start returns a process
// id at once, and Wait later turns that id into an exit code. The limit functions list the open
// descriptors, work out a limit from them and return the previous one, which must be handed back
// to restore it.
extern char** environ;

namespace testing_support {

const bool kPosixFileKinds = true;
const bool kWindowsHost = false;

void CaptureStdout() { testing::internal::CaptureStdout(); }
std::string GetCapturedStdout() { return testing::internal::GetCapturedStdout(); }
void CaptureStderr() { testing::internal::CaptureStderr(); }
std::string GetCapturedStderr() { return testing::internal::GetCapturedStderr(); }

ScratchDir::ScratchDir() {
  const char* tmp = std::getenv("TMPDIR");
  // mkdtemp writes the chosen name over the X characters in place, so the pattern has to be a
  // writable string. An unset or empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavlen-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

bool ScratchDir::Has(const std::string& name) const {
  struct stat st;
  return lstat((*this / name).c_str(), &st) == 0;
}

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  DIR* dir = opendir(path_.c_str());
  if (dir == nullptr) return names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// One line per name, without going into subdirectories, so two snapshots can be compared as text.
// The digest is left out for a file its owner may not read. A 5-byte file of mode 0644 shows
// "mode=100644 size=5" before its digest, as the raw mode includes the file type.
std::string ScratchDir::Snapshot() const {
  std::ostringstream out;
  for (const std::string& name : Names()) {
    struct stat st;
    lstat((*this / name).c_str(), &st);
    out << name << " mode=" << std::oct << st.st_mode << std::dec << " size=" << st.st_size;
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IRUSR))
      out << " bytes=" << DigestOfFile(*this / name);
    out << "\n";
  }
  return out.str();
}

// Goes depth first, as rmdir takes only an empty directory. lstat does not follow a symbolic link,
// so the link itself goes and its target stays.
void RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken permissions away; listing the directory and removing its entries needs
    // all three owner bits.
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

RunResult Run(const std::string& program, const std::string& cwd, const RunOptions& options) {
  const std::vector<std::string>& args = options.args;
  const std::vector<std::string>& env = options.env;
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> envStrings;
  bool termGiven = false, localeGiven = false;
  // rfind from position 0 can match only at the start, so this tests for a prefix: "XTERM=1" does
  // not count as TERM.
  for (const std::string& e : env) {
    termGiven |= e.rfind("TERM=", 0) == 0;
    localeGiven |= e.rfind("LC_ALL=", 0) == 0;
  }
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (entry.rfind("TERM=", 0) == 0 || entry.rfind("COLORTERM=", 0) == 0) continue;
    if (entry.rfind("LC_", 0) == 0 || entry.rfind("LANG=", 0) == 0) continue;
    envStrings.push_back(entry);
  }
  if (!termGiven) envStrings.push_back("TERM=dumb");
  // The glyphs follow the locale's character set: UTF-8 unless a test says otherwise.
  if (!localeGiven) envStrings.push_back("LC_ALL=C.UTF-8");
  envStrings.insert(envStrings.end(), env.begin(), env.end());

  pid_t pid = fork();
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // _exit skips the exit handlers and stream buffers copied from the parent. A directory that
    // cannot be entered gives 126, and a program that cannot be executed gives 127 below.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (options.fileSizeLimit >= 0) {
      // An ignored signal stays ignored across execve, so the default action has to be put back
      // here.
      signal(SIGXFSZ, SIG_DFL);  // the programs themselves must keep it from killing them
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                   static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.memoryLimit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.memoryLimit),
                   static_cast<rlim_t>(options.memoryLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.openFileLimit >= 0) {
      // Descriptors passed on by the test runner would use up numbers below the limit. Once they
      // are gone, a limit of 5 leaves the program 3 and 4 to open.
      close_range(3, ~0u, 0);
      rlimit limit{static_cast<rlim_t>(options.openFileLimit),
                   static_cast<rlim_t>(options.openFileLimit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // SIGINT is blocked before it is raised, so it stays pending instead of killing the child
    // here. The mask and the pending signal both survive execve, and the program meets the
    // interrupt once it unblocks SIGINT.
    if (options.interruptAtStart) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGINT);
      sigprocmask(SIG_BLOCK, &set, nullptr);
      raise(SIGINT);
    }
    // Comes after the last open in the child, which would otherwise take the lowest free number
    // and fill the gap again.
    for (int fd : options.closed) close(fd);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // A pipe reports its end only when no writer is left, so with these copies open the loop below
  // would never finish.
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  // Both pipes are served together: a child blocked on one full pipe would never close the other.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // poll passes over negative descriptors, so a finished stream keeps its place in the array.
      // POLLHUP can arrive with data still unread, so it leads to a read and not straight to a
      // close.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported as shells do it: SIGKILL, number 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

int Start(const std::string& program, const std::string& cwd) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, 0);
    dup2(devNull, 1);
    dup2(devNull, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int Wait(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }
bool MakeReadOnly(const std::string& path) { return chmod(path.c_str(), 0444) == 0; }
bool ResizeFile(const std::string& path, long long size) {
  return truncate(path.c_str(), size) == 0;
}
bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }
bool RenameFile(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}
bool MakeSymlink(const std::string& target, const std::string& path) {
  return symlink(target.c_str(), path.c_str()) == 0;
}
bool MakeHardLink(const std::string& existing, const std::string& path) {
  return link(existing.c_str(), path.c_str()) == 0;
}
bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0644) == 0; }

namespace {

// The numbers of this process's open descriptors, sorted, without the listing's own.
std::vector<int> OpenDescriptorNumbers() {
  std::vector<int> open;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return open;
  const int own = dirfd(fds);
  while (dirent* e = readdir(fds))
    if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) open.push_back(std::atoi(e->d_name));
  closedir(fds);
  std::sort(open.begin(), open.end());
  return open;
}

}  // namespace

int OpenDescriptors() { return static_cast<int>(OpenDescriptorNumbers().size()); }

long OpenFileLimitLeaving(int more) {
  // The limit bounds descriptor numbers, not their count: descriptors a test runner passed on
  // may sit anywhere, so the limit goes just past the `more`-th number free now.
  const std::vector<int> open = OpenDescriptorNumbers();
  int number = -1;
  // Walks up the numbers, counting those not in use. With 0, 1, 2 and 5 open and `more` at 3, the
  // free ones are 3, 4 and 6, so the limit is 7, one past the highest number allowed.
  for (int free = 0; free < more;)
    if (!std::binary_search(open.begin(), open.end(), ++number)) ++free;
  return number + 1;
}

// Only the soft limit changes; the hard one stays, so a lowered limit can be raised again without
// privilege. A negative argument is refused, so restoring with the -1 of a failed call changes
// nothing.
long SetOpenFileLimit(long limit) {
  rlimit now{};
  if (limit < 0 || getrlimit(RLIMIT_NOFILE, &now) != 0) return -1;
  const long previous = static_cast<long>(now.rlim_cur);
  now.rlim_cur = static_cast<rlim_t>(limit);
  return setrlimit(RLIMIT_NOFILE, &now) == 0 ? previous : -1;
}

long LimitOpenFiles(int more) { return SetOpenFileLimit(OpenFileLimitLeaving(more)); }

void RestoreOpenFileLimit(long previous) { SetOpenFileLimit(previous); }

}  // namespace testing_support
