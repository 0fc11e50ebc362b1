// The unpacker's whole run on arbitrary archive bytes, in a scratch directory: it never crashes,
// never writes outside its directory, never changes the archive, and a damaged archive leaves
// nothing behind but itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/scratch.h"
#include "unpacker/unpack_run.h"

namespace {

using fuzz_support::Empty;
using fuzz_support::Entries;

[[noreturn]] void Violation(const char* what) {
  std::fprintf(stderr, "unpacker fuzz: %s\n", what);
  std::abort();
}

struct Scratch {
  std::string outer, work;
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavlen-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    outer = pattern;
    work = outer + "/work";
    mkdir(work.c_str(), 0755);
    // The run's own output is not what is checked here; the fuzzer keeps standard error.
    devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    savedStderr = dup(STDERR_FILENO);
  }
  int devNull = -1;
  int savedStderr = -1;
  ~Scratch() {
    if (chdir("/") == 0) {
      Empty(outer);
      rmdir(outer.c_str());
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  Empty(scratch.work);
  const std::string archive(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(scratch.work + "/Kavlen2.dat", std::ios::binary);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
  }
  char name[] = "unpacker";
  char* argv[] = {name, nullptr};
  dup2(scratch.devNull, STDERR_FILENO);  // the run's messages about refused names
  int code;
  {
    // Back in the starting directory before any check, so that a fault found is saved where the
    // fuzzer was told to save it.
    const fuzz_support::BackToStart back;
    if (chdir(scratch.work.c_str()) != 0) std::abort();
    code = unpacker::RunUnpacker(1, argv);
  }
  dup2(scratch.savedStderr, STDERR_FILENO);

  if (Entries(scratch.outer) != std::vector<std::string>{"work"})
    Violation("wrote outside its directory");
  std::ifstream in(scratch.work + "/Kavlen2.dat", std::ios::binary);
  std::stringstream now;
  now << in.rdbuf();
  if (now.str() != archive) Violation("changed the archive");
  if (code != 0 && code != 3 && code != 4) Violation("unexpected exit code");
  if (code == 4 && Entries(scratch.work).size() != 1)
    Violation("a damaged archive left files behind");
  return 0;
}
