// The least a repack or an unpack must do, for the benchmark to measure the programs against:
//   bench_floor pack NAMES OUT   one open and one in-kernel copy per listed member into OUT,
//                                then one fsync
//   bench_floor unpack ARCHIVE   one create and one in-kernel copy per member of ARCHIVE
// No checks, no directory, no screen: what is left when every step of the programs' own is gone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kOnce = std::size_t{1} << 30;  // one call copies any member here

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int Pack(const char* names, const char* out) {
  const int to = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (to < 0) return Fail(out);
  std::ifstream list(names);
  for (std::string name; std::getline(list, name);) {
    const int from = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return Fail(name.c_str());
    // One call for the whole member; a second only for a member of 1 GiB or more.
    for (;;) {
      const ssize_t n = copy_file_range(from, nullptr, to, nullptr, kOnce, 0);
      if (n < 0) return Fail(name.c_str());
      if (static_cast<std::size_t>(n) < kOnce) break;
    }
    close(from);
  }
  if (fsync(to) != 0) return Fail(out);
  return close(to) == 0 ? 0 : Fail(out);
}

int Unpack(const char* archive) {
  const int from = open(archive, O_RDONLY | O_CLOEXEC);
  if (from < 0) return Fail(archive);
  unsigned char count[4];
  if (pread(from, count, 4, 0) != 4) return Fail(archive);
  std::vector<unsigned char> directory(17 * static_cast<std::size_t>(Le32(count)));
  if (pread(from, directory.data(), directory.size(), 4) != static_cast<ssize_t>(directory.size()))
    return Fail(archive);
  for (std::size_t i = 0; i + 1 < Le32(count); ++i) {
    const unsigned char* entry = &directory[17 * i];
    char name[14] = {};
    std::memcpy(name, entry + 4, 13);
    off_t at = Le32(entry);
    const std::size_t size = Le32(entry + 17) - Le32(entry);
    const int to = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (to < 0) return Fail(name);
    for (std::size_t left = size; left > 0;) {
      const ssize_t n = copy_file_range(from, &at, to, nullptr, left, 0);
      if (n <= 0) return Fail(name);
      left -= static_cast<std::size_t>(n);
    }
    close(to);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "pack") == 0) return Pack(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "unpack") == 0) return Unpack(argv[2]);
  std::fprintf(stderr, "usage: bench_floor pack NAMES OUT | unpack ARCHIVE\n");
  return 2;
}
