// The least a repack or an unpack must do, for the benchmark to measure the programs against:
//   bench_floor pack NAMES OUT   every listed member opened, read and closed by workers on
//                                every core (each in a table of open files of its own), written
//                                to OUT in list order with one write for about 256 KiB (a
//                                member over 64 KiB with one in-kernel copy), then one fsync
//   bench_floor unpack ARCHIVE   every member created, written with one write from the archive
//                                read in large blocks (over 64 KiB: one in-kernel copy) and
//                                closed, by workers on every core, then one syncfs
// No checks, no directory, no screen: what is left when every step of the programs' own is gone.
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kOnce = std::size_t{1} << 30;  // one call copies any member here
constexpr std::size_t kSmall = 64u << 10, kGather = 256u << 10, kChunk = 256;

std::atomic<bool> failed{false};

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

unsigned Cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

// A worker's own table of open files, holding nothing of the process's.
void OwnTable() { syscall(SYS_close_range, 0u, ~0u, CLOSE_RANGE_UNSHARE); }

// Runs `work(chunk)` for chunks 0 .. count-1 on every core, each chunk once, in rising order.
template <typename Work>
void OnEveryCore(std::size_t count, Work work) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < Cores(); ++i)
    threads.emplace_back([&] {
      OwnTable();
      for (std::size_t chunk; (chunk = next.fetch_add(1)) < count;) work(chunk);
    });
  for (std::thread& thread : threads) thread.join();
}

struct PackChunk {
  std::atomic<bool> ready{false};
  std::vector<unsigned char> bytes;  // the small members, one after another
  std::vector<std::int64_t> sizes;   // each member's; -1 for one the writer copies itself
};

bool WriteAll(int to, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(to, bytes, count);
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

int Pack(const char* namesFile, const char* out) {
  std::vector<std::string> names;
  std::ifstream list(namesFile);
  for (std::string name; std::getline(list, name);) names.push_back(name);
  const int to = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (to < 0) return Fail(out);
  const std::size_t chunks = (names.size() + kChunk - 1) / kChunk;
  std::unique_ptr<PackChunk[]> chunk(new PackChunk[chunks]);
  std::thread readers([&] {
    OnEveryCore(chunks, [&](std::size_t c) {
      PackChunk& k = chunk[c];
      for (std::size_t i = c * kChunk; i < std::min(names.size(), (c + 1) * kChunk); ++i) {
        const int from = open(names[i].c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (from < 0 || fstat(from, &st) != 0) failed = true;
        std::int64_t size = st.st_size <= static_cast<off_t>(kSmall) ? st.st_size : -1;
        if (size > 0) {
          const std::size_t at = k.bytes.size();
          k.bytes.resize(at + static_cast<std::size_t>(size));
          if (read(from, k.bytes.data() + at, static_cast<std::size_t>(size)) != size)
            failed = true;
        }
        k.sizes.push_back(size);
        close(from);
      }
      k.ready.store(true, std::memory_order_release);
      k.ready.notify_one();
    });
  });
  std::vector<unsigned char> gathered;
  gathered.reserve(kGather);
  for (std::size_t c = 0; c < chunks && !failed; ++c) {
    PackChunk& k = chunk[c];
    k.ready.wait(false, std::memory_order_acquire);
    std::size_t at = 0;
    for (std::size_t i = 0; i < k.sizes.size(); ++i) {
      const std::int64_t size = k.sizes[i];
      if (size >= 0) {
        if (gathered.size() + static_cast<std::size_t>(size) > kGather) {
          if (!WriteAll(to, gathered.data(), gathered.size())) failed = true;
          gathered.clear();
        }
        gathered.insert(gathered.end(), k.bytes.begin() + at, k.bytes.begin() + at + size);
        at += static_cast<std::size_t>(size);
        continue;
      }
      if (!WriteAll(to, gathered.data(), gathered.size())) failed = true;
      gathered.clear();
      const int from = open(names[c * kChunk + i].c_str(), O_RDONLY | O_CLOEXEC);
      if (from < 0 || copy_file_range(from, nullptr, to, nullptr, kOnce, 0) < 0) failed = true;
      close(from);
    }
    std::vector<unsigned char>().swap(k.bytes);
  }
  if (!WriteAll(to, gathered.data(), gathered.size())) failed = true;
  readers.join();
  if (failed) return Fail(out);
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
  close(from);
  const std::size_t members = Le32(count) - 1;
  OnEveryCore((members + kChunk - 1) / kChunk, [&](std::size_t c) {
    const int in = open(archive, O_RDONLY | O_CLOEXEC);
    std::vector<unsigned char> block;
    off_t blockStart = 0;
    for (std::size_t i = c * kChunk; i < std::min(members, (c + 1) * kChunk); ++i) {
      const unsigned char* entry = &directory[17 * i];
      char name[14] = {};
      std::memcpy(name, entry + 4, 13);
      off_t at = Le32(entry);
      const std::size_t size = Le32(entry + 17) - Le32(entry);
      const int to = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (to < 0) failed = true;
      if (size <= kSmall) {
        if (at < blockStart ||
            at + static_cast<off_t>(size) > blockStart + static_cast<off_t>(block.size())) {
          block.resize(kGather);
          const ssize_t n = pread(in, block.data(), block.size(), at);
          block.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
          blockStart = at;
        }
        if (!WriteAll(to, block.data() + (at - blockStart), size)) failed = true;
      } else {
        for (std::size_t left = size; left > 0;) {
          const ssize_t n = copy_file_range(in, &at, to, nullptr, left, 0);
          if (n <= 0) {
            failed = true;
            break;
          }
          left -= static_cast<std::size_t>(n);
        }
      }
      close(to);
    }
    close(in);
  });
  if (failed) return Fail(archive);
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || syncfs(here) != 0) return Fail(".");
  close(here);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "pack") == 0) return Pack(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "unpack") == 0) return Unpack(argv[2]);
  std::fprintf(stderr, "usage: bench_floor pack NAMES OUT | unpack ARCHIVE\n");
  return 2;
}
