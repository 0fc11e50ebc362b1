// Holding a run of a program mid-run, for the tests that need something to happen while it is
// at work there. POSIX only.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace testing_support {

// Stops the program started as `pid` (SIGSTOP) as soon as `name` is seen in the directory
// `dir`, and says whether it stopped it; a run that ends first is reaped.
inline bool StoppedOnceThere(int pid, const std::string& dir, const std::string& name) {
  const std::string path = dir + "/" + name;
  for (;;) {
    int status = 0;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      kill(pid, SIGSTOP);
      while (waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
      }
      return WIFSTOPPED(status);
    }
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    usleep(200);
  }
}

}  // namespace testing_support
