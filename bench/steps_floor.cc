// The least one process can do within the repacker's own steps, for the benchmark to measure the
// repacker against (bench/floor.cc is the least any pack can do; this one keeps every pass):
//   bench_steps_floor LIST OUT [workers=N]
//     the list (CR LF lines) read four times, in 4 KiB reads; a check pass that takes every
//     file's status by its name and keeps the sizes; the directory (a 4-byte count and 17 bytes
//     a name: offset and name) written in 4 KiB blocks; an offsets pass from the kept sizes; a
//     copy pass that opens, reads, takes the status of and closes every file into gathered
//     writes of 256 KiB (a member over 64 KiB with in-kernel copies); then fsync, rename of
//     OUT's work name over OUT, and a flush of the directory. Each pass's per-file calls run on
//     N workers (default: one a core up to 16, none on one core), each in a table of open files
//     of its own, in batches of 256 names; the pass takes their results in list order. No
//     checks, no screen, no case rule.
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
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kSmall = 64u << 10, kGather = 256u << 10, kBatch = 256, kBlock = 4096;
constexpr std::size_t kEntry = 17, kNameField = 13;

std::atomic<bool> failed{false};

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

unsigned Cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

void OwnTable() { syscall(SYS_close_range, 0u, ~0u, CLOSE_RANGE_UNSHARE); }

// One reading of the list: names of its CR LF lines, read in 4 KiB blocks.
std::vector<std::string> ReadList(const char* path) {
  std::vector<std::string> names;
  const int in = open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    failed = true;
    return names;
  }
  char block[kBlock];
  std::string line;
  for (ssize_t n; (n = read(in, block, sizeof block)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) {
      if (block[i] == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        names.push_back(line);
        line.clear();
      } else {
        line += block[i];
      }
    }
  }
  if (!line.empty()) names.push_back(line);
  close(in);
  return names;
}

std::int64_t SizeByName(const std::string& name) {
  struct stat st {};
  if (lstat(name.c_str(), &st) != 0) failed = true;
  return st.st_size;
}

// The open file's status once it is read, as the copy compares it with the check's.
void StatusOf(int file) {
  struct stat st {};
  if (fstat(file, &st) != 0) failed = true;
}

struct Batch {
  std::atomic<bool> ready{false};
  std::vector<std::int64_t> sizes;   // each file's; for the copy, -1 for one the pass copies
  std::vector<unsigned char> bytes;  // the copy: the small files, one after another
};

// Runs `work(batch, first, end)` for every batch of 256 names, on `workers` threads in tables of
// their own (or on this one with none), and `take(batch, first, end)` for each in list order.
template <typename Work, typename Take>
void Pass(std::size_t names, unsigned workers, Work work, Take take) {
  const std::size_t count = (names + kBatch - 1) / kBatch;
  std::unique_ptr<Batch[]> batches(new Batch[count]);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < workers; ++i)
    threads.emplace_back([&] {
      OwnTable();
      for (std::size_t b; (b = next.fetch_add(1)) < count;) {
        work(batches[b], b * kBatch, std::min(names, (b + 1) * kBatch));
        batches[b].ready.store(true, std::memory_order_release);
        batches[b].ready.notify_one();
      }
    });
  for (std::size_t b = 0; b < count; ++b) {
    const std::size_t first = b * kBatch, end = std::min(names, (b + 1) * kBatch);
    if (workers == 0)
      work(batches[b], first, end);
    else
      batches[b].ready.wait(false, std::memory_order_acquire);
    take(batches[b], first, end);
    std::vector<unsigned char>().swap(batches[b].bytes);
  }
  for (std::thread& thread : threads) thread.join();
}

bool WriteAll(int to, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = write(to, bytes, count);
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

int Run(const char* list, const std::string& out, unsigned workers) {
  // The check pass.
  std::vector<std::string> names = ReadList(list);
  const auto sizeAll = [&](Batch& batch, std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) batch.sizes.push_back(SizeByName(names[i]));
  };
  std::vector<std::int64_t> sizes;
  sizes.reserve(names.size());
  Pass(names.size(), workers, sizeAll, [&](Batch& batch, std::size_t, std::size_t) {
    sizes.insert(sizes.end(), batch.sizes.begin(), batch.sizes.end());
  });
  // The names pass: the directory's names in 4 KiB blocks.
  names = ReadList(list);
  const std::string work = out + ".new";
  const int to = open(work.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (to < 0) return Fail(work.c_str());
  const std::size_t directoryBytes = 4 + kEntry * (names.size() + 1);
  std::vector<unsigned char> directory(directoryBytes, 0);
  const std::uint32_t entries = static_cast<std::uint32_t>(names.size() + 1);
  std::memcpy(directory.data(), &entries, 4);
  for (std::size_t i = 0; i < names.size(); ++i)
    std::memcpy(&directory[4 + kEntry * i + 4], names[i].data(),
                std::min(names[i].size(), kNameField - 1));
  for (std::size_t at = 0; at < directoryBytes; at += kBlock)
    if (!WriteAll(to, &directory[at], std::min(kBlock, directoryBytes - at))) failed = true;
  // The offsets pass: the check's sizes, the offsets written over the directory in blocks.
  names = ReadList(list);
  std::uint32_t offset = static_cast<std::uint32_t>(directoryBytes);
  std::size_t entry = 0;
  for (std::size_t i = 0; i < names.size() && i < sizes.size(); ++i) {
    std::memcpy(&directory[4 + kEntry * entry++], &offset, 4);
    offset += static_cast<std::uint32_t>(sizes[i]);
  }
  std::memcpy(&directory[4 + kEntry * entry], &offset, 4);
  for (std::size_t at = 0; at < directoryBytes; at += kBlock)
    if (pwrite(to, &directory[at], std::min(kBlock, directoryBytes - at), static_cast<off_t>(at)) <
        0)
      failed = true;
  std::vector<unsigned char>().swap(directory);
  if (lseek(to, static_cast<off_t>(directoryBytes), SEEK_SET) < 0) failed = true;
  // The copy pass.
  names = ReadList(list);
  std::unique_ptr<unsigned char[]> gathered(new unsigned char[kGather]);
  std::size_t used = 0;
  const auto flush = [&] {
    if (!WriteAll(to, gathered.get(), used)) failed = true;
    used = 0;
  };
  // With no workers the pass reads each small file straight into the gathered buffer.
  const auto copyOne = [&](std::size_t i) {
    const int from = open(names[i].c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) failed = true;
    const std::size_t size = static_cast<std::size_t>(sizes[i]);
    if (size <= kSmall) {
      if (used + size > kGather) flush();
      if (size > 0 && read(from, gathered.get() + used, size) != static_cast<ssize_t>(size))
        failed = true;
      used += size;
    } else {
      flush();
      for (std::size_t left = size; left > 0;) {
        const ssize_t n = copy_file_range(from, nullptr, to, nullptr, left, 0);
        if (n <= 0) {
          failed = true;
          break;
        }
        left -= static_cast<std::size_t>(n);
      }
    }
    StatusOf(from);
    close(from);
  };
  if (workers == 0) {
    for (std::size_t i = 0; i < names.size(); ++i) copyOne(i);
  } else {
    Pass(
        names.size(), workers,
        [&](Batch& batch, std::size_t first, std::size_t end) {
          for (std::size_t i = first; i < end; ++i) {
            const std::int64_t size = sizes[i] <= static_cast<std::int64_t>(kSmall) ? sizes[i] : -1;
            batch.sizes.push_back(size);
            if (size < 0) continue;  // the pass copies it
            const int from = open(names[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (from < 0) failed = true;
            if (size > 0) {
              const std::size_t at = batch.bytes.size();
              batch.bytes.resize(at + static_cast<std::size_t>(size));
              if (read(from, batch.bytes.data() + at, static_cast<std::size_t>(size)) != size)
                failed = true;
            }
            StatusOf(from);
            close(from);
          }
        },
        [&](Batch& batch, std::size_t first, std::size_t) {
          std::size_t at = 0;
          for (std::size_t i = 0; i < batch.sizes.size(); ++i) {
            const std::int64_t size = batch.sizes[i];
            if (size < 0) {
              copyOne(first + i);
              continue;
            }
            if (used + static_cast<std::size_t>(size) > kGather) flush();
            std::memcpy(gathered.get() + used, batch.bytes.data() + at,
                        static_cast<std::size_t>(size));
            used += static_cast<std::size_t>(size);
            at += static_cast<std::size_t>(size);
          }
        });
  }
  flush();
  if (failed) return Fail(out.c_str());
  if (fsync(to) != 0 || close(to) != 0) return Fail(work.c_str());
  if (rename(work.c_str(), out.c_str()) != 0) return Fail(out.c_str());
  const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (here < 0 || fsync(here) != 0) return Fail(".");
  close(here);
  return names.size() == sizes.size() ? 0 : Fail("the list changed between the passes");
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned cores = Cores();
  unsigned workers = cores < 2 ? 0 : std::min(cores, 16u);
  if (argc == 4 && std::strncmp(argv[3], "workers=", 8) == 0)
    workers = static_cast<unsigned>(std::strtoul(argv[3] + 8, nullptr, 10));
  else if (argc != 3) {
    std::fprintf(stderr, "usage: bench_steps_floor LIST OUT [workers=N]\n");
    return 2;
  }
  return Run(argv[1], argv[2], workers);
}
