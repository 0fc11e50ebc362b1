// What the fuzz targets that run a program in a scratch directory share.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz_support {

// The names in `dir`, without "." and "..".
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// Removes everything in `dir`, subdirectories and read-only files included.
inline void Empty(const std::string& dir) {
  for (const std::string& name : Entries(dir)) {
    const std::string path = dir + "/" + name;
    if (unlink(path.c_str()) != 0) {
      Empty(path);
      rmdir(path.c_str());
    }
  }
}

// Goes back, when it ends, to the directory it was made in: the fuzzer's relative paths (corpus,
// logs, artifacts) depend on it.
class BackToStart {
 public:
  BackToStart() : dir_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~BackToStart() {
    if (fchdir(dir_) != 0) std::abort();
    close(dir_);
  }
  BackToStart(const BackToStart&) = delete;
  BackToStart& operator=(const BackToStart&) = delete;

 private:
  int dir_;
};

}  // namespace fuzz_support
