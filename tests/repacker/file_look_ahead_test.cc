// The look-ahead that opens and reads the next listed files on workers for the copy: whatever it
// hands the pass must be what the pass would have found itself, in list order, of the very file
// the check saw, and it must never keep a file open behind the pass's back.
#include "repacker/file_look_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "dos/error_stop.h"
#include "dos/file_services.h"
#include "dos/file_sizes.h"
#include "host/cores.h"
#include "host/threads.h"
#include "tests/support/in_scratch_dir.h"

namespace {

using repacker::FileLookAhead;
using testing_support::ListOf;

using testing_support::OpenDescriptors;

// How many of the process's descriptors hold one of ManyFiles' members.
int MembersOpen() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  while (dirent* e = readdir(fds)) {
    char target[4096];
    const ssize_t n = readlinkat(dirfd(fds), e->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    count += slash != std::string::npos && path.compare(slash, 2, "/F") == 0;
  }
  closedir(fds);
  return count;
}

class FileLookAheadTest : public testing_support::InScratchDir {
 protected:
  static constexpr int kFirstBatch = 256;  // the names the pass opens itself
  void SetUp() override {
    InScratchDir::SetUp();
    if (host::UsableCores() < 2) GTEST_SKIP() << "on one core the look-ahead stays off";
  }
  // Lists `names`, sees each file as the check does, and opens the list as a pass does.
  void List(const std::vector<std::string>& names) {
    dir_.Write("filelst.txt", ListOf(names));
    seen_.clear();
    for (const std::string& name : names)
      seen_.push_back(repacker::StampDigest(dos::ProbeListedFile(directory(), name).stamp));
    ASSERT_EQ(dos::Open(directory(), "filelst.txt", dos::Access::kReadOnly, list_), 0);
  }
  std::uint32_t SeenCount() const { return static_cast<std::uint32_t>(seen_.size()); }
  void TearDown() override {
    if (list_ != dos::kNoHandle) dos::Close(list_);
    InScratchDir::TearDown();
  }
  // Many small files F0000 ... of i % 37 bytes each, each of its own letter, so that bytes taken
  // from a neighbour's place show.
  static std::string BytesOf(int i) { return std::string(i % 37, static_cast<char>('a' + i % 26)); }
  std::vector<std::string> ManyFiles(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%04d", i);
      dir_.Write(name, BytesOf(i));
      names.push_back(name);
    }
    return names;
  }
  dos::Handle list_ = dos::kNoHandle;
  std::vector<std::uint32_t> seen_;
};

TEST_F(FileLookAheadTest, GivesWhatThePassWouldFindOrNothingForEveryKindOfName) {
  dir_.Write("PRESENT.SHP", "12345");
  dir_.Write("EMPTY.SHP", "");
  dir_.Write("UPPER.SHP", "upper!");
  dir_.Write("RO.SHP", "ro");
  dir_.Write("LARGE.SHP", std::string(FileLookAhead::kMaxRead + 1, 'L'));
  dir_.Write("ALMOST.SHP", std::string(FileLookAhead::kMaxRead, 'A'));
  ASSERT_EQ(chmod("RO.SHP", 0444), 0);
  ASSERT_EQ(mkdir("DIR.SHP", 0755), 0);
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  dir_.Write("SUB/IN.SHP", "inside");
  ASSERT_EQ(mkfifo("PIPE.SHP", 0644), 0);
  ASSERT_EQ(symlink("PRESENT.SHP", "LINK.SHP"), 0);
  ASSERT_EQ(symlink("GONE.SHP", "DANGLING.SHP"), 0);
  // The case-rule names come after other names, so that the threads are well ahead of the
  // pass when the pass applies the rule.
  const std::vector<std::string> names = {
      "PRESENT.SHP", "EMPTY.SHP",   "ABSENT.SHP", "RO.SHP",       "DIR.SHP", "SUB/IN.SHP",
      "SUB",         "PIPE.SHP",    "LINK.SHP",   "DANGLING.SHP", "",        "*.SHP",
      "PRESENT.SH?", "EMPTY.SHP/X", "upper.shp",  "Upper.Shp",    ".",       "..",
      "LARGE.SHP",   "ALMOST.SHP",  "PRESENT.SHP"};
  // The list's first names are always the pass's own.
  std::vector<std::string> list(kFirstBatch, "PRESENT.SHP");
  list.insert(list.end(), names.begin(), names.end());
  for (auto work : {FileLookAhead::Work::kLook, FileLookAhead::Work::kRead}) {
    SCOPED_TRACE(work == FileLookAhead::Work::kLook ? "look" : "read");
    files::Directory run;  // each work met by a pass of a run of its own
    List(list);
    const int before = OpenDescriptors();
    {
      FileLookAhead ahead(run, list_, work, seen_.data(), SeenCount());
      for (int i = 0; i < kFirstBatch; ++i) {
        const std::optional<FileLookAhead::Found> found = ahead.Next(list[i]);
        EXPECT_FALSE(found) << i;
      }
      for (const std::string& name : names) {
        const std::optional<FileLookAhead::Found> found = ahead.Next(name);
        const dos::FileSize alone = dos::ProbeFileSize(run, name);
        // The workers settle every usable file of that exact name (for reading, one small
        // enough); the rest, a name only the case rule finds, and one with a directory part,
        // which they never open, is left to the pass.
        const bool exact = name != "upper.shp" && name != "Upper.Shp";
        const bool small = work == FileLookAhead::Work::kLook || name != "LARGE.SHP";
        const bool bare = name.find('/') == std::string::npos;
        EXPECT_EQ(found.has_value(), alone.size != -1 && exact && small && bare) << name;
        if (!found) continue;
        ASSERT_EQ(found->size, alone.size) << name;
        if (work == FileLookAhead::Work::kLook) {
          EXPECT_EQ(found->stamp, repacker::StampDigest(alone.stamp)) << name;
        } else {
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->bytes),
                                static_cast<std::size_t>(found->size)),
                    dir_.Read(name))
              << name;
        }
      }
    }
    EXPECT_EQ(OpenDescriptors(), before);
    dos::Close(list_);
  }
}

TEST_F(FileLookAheadTest, LookedAtListMatchesFileSizeOfAcrossManyBatches) {
  // Many batches, each claimed and waited for on its own.
  const std::vector<std::string> names = ManyFiles(10000);
  List(names);
  FileLookAhead ahead(directory(), list_, FileLookAhead::Work::kLook);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::uint32_t stamp = 0;
    const dos::FileSize size = repacker::LookAtListed(ahead, directory(), names[i], stamp);
    EXPECT_EQ(size.size, dos::FileSizeOf(directory(), names[i])) << names[i];
    EXPECT_NE(size.size, -1) << names[i];
    EXPECT_EQ(stamp, seen_[i]) << names[i];
  }
}

TEST_F(FileLookAheadTest, ShortListIsThePassesOwn) {
  const std::vector<std::string> names = ManyFiles(kFirstBatch);
  List(names);
  FileLookAhead ahead(directory(), list_, FileLookAhead::Work::kRead, seen_.data(), SeenCount());
  for (const std::string& name : names) EXPECT_FALSE(ahead.Next(name)) << name;
}

// A file that is no longer the one the check saw, though of the same size, is the pass's to
// meet: the workers hand over only bytes of the file that was seen.
TEST_F(FileLookAheadTest, FileChangedSinceTheCheckIsLeftToThePass) {
  const std::vector<std::string> names = ManyFiles(600);
  List(names);
  const struct Change {
    int file;
    std::function<void(const std::string&)> change;
  } changes[] = {
      // Rewritten in place with bytes of the same length, a time apart from the check's.
      {300,
       [&](const std::string& name) {
         dir_.Write(name, std::string(BytesOf(300).size(), 'Z'));
         const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
       }},
      // Another file of the same bytes put in its place.
      {400,
       [&](const std::string& name) {
         dir_.Write("OTHER", BytesOf(400));
         ASSERT_EQ(rename("OTHER", name.c_str()), 0);
       }},
  };
  for (const Change& c : changes) c.change(names[c.file]);
  FileLookAhead ahead(directory(), list_, FileLookAhead::Work::kRead, seen_.data(), SeenCount());
  for (int i = 0; i < 600; ++i) {
    const bool changed = i == 300 || i == 400;
    EXPECT_EQ(ahead.Next(names[i]).has_value(), i >= kFirstBatch && !changed) << i;
  }
}

TEST_F(FileLookAheadTest, ReadsEveryFileInListOrderAndKeepsNoneOpen) {
  const std::vector<std::string> names = ManyFiles(2000);
  List(names);
  const int before = OpenDescriptors();
  {
    FileLookAhead ahead(directory(), list_, FileLookAhead::Work::kRead, seen_.data(), SeenCount());
    for (int i = 0; i < 1500; ++i) {
      const std::optional<FileLookAhead::Found> found = ahead.Next(names[i]);
      if (i < kFirstBatch) {
        EXPECT_FALSE(found) << i;
        continue;
      }
      ASSERT_TRUE(found) << names[i];
      ASSERT_EQ(found->size, i % 37);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(found->bytes), i % 37), BytesOf(i));
      // Workers in tables of their own never hold a member in the process's table; sharing
      // it, each holds at most the one it reads.
      if (host::kOwnFileTables) {
        EXPECT_EQ(MembersOpen(), 0) << i;
      } else {
        EXPECT_LE(OpenDescriptors(), before + 16) << i;
      }
    }
    // The pass stops part-way, as an error stop would end it.
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// A worker's own table starts as a copy of the process's: a file the pass closes while the
// workers run must be closed indeed, its lock gone with it.
TEST_F(FileLookAheadTest, FileThePassClosesIsNotKeptOpenByTheWorkers) {
  if (!host::kOwnFileTables) GTEST_SKIP() << "the workers share the process's handles";
  // More names than the workers' window: they still run when the pass closes the file.
  const std::vector<std::string> names = ManyFiles(4000);
  List(names);
  dir_.Write("LOCKED", "");
  const int held = open("LOCKED", O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  FileLookAhead ahead(directory(), list_, FileLookAhead::Work::kRead, seen_.data(), SeenCount());
  for (int i = 0; i < 500; ++i) ahead.Next(names[i]);
  close(held);
  // Another open file of it gets the lock as soon as no copy of the first is left; a worker
  // may be between its two closing calls for a moment.
  const int again = open("LOCKED", O_RDWR);
  ASSERT_GE(again, 0);
  bool locked = false;
  for (int tries = 0; tries < 1000 && !locked; ++tries) {
    locked = flock(again, LOCK_EX | LOCK_NB) == 0;
    if (!locked) usleep(10000);
  }
  EXPECT_TRUE(locked);
  close(again);
  for (int i = 500; i < 4000; ++i) EXPECT_TRUE(ahead.Next(names[i])) << i;
}

// A stop of the run (a break, whose flag its own words then clear) ends the workers before it puts
// out anything, not once the pass is unwound.
TEST_F(FileLookAheadTest, AStopEndsTheWorkersBeforeItsWords) {
  const std::vector<std::string> names = ManyFiles(2000);
  List(names);
  FileLookAhead ahead(directory(), list_, FileLookAhead::Work::kRead, seen_.data(), SeenCount());
  for (int i = 0; i < kFirstBatch; ++i) ahead.Next(names[i]);
  ASSERT_TRUE(ahead.Next(names[kFirstBatch]));  // the workers' own
  bool workersOn = true;
  dos::RunStopHooks([&] { workersOn = ahead.Next(names[kFirstBatch + 1]).has_value(); });
  EXPECT_FALSE(workersOn);
}

TEST_F(FileLookAheadTest, ListChangedUnderThePassLeavesTheRestToThePass) {
  const std::vector<std::string> names = ManyFiles(900);
  List(names);
  FileLookAhead ahead(directory(), list_, FileLookAhead::Work::kRead, seen_.data(), SeenCount());
  for (int i = 0; i < 400; ++i) ASSERT_EQ(ahead.Next(names[i]).has_value(), i >= kFirstBatch) << i;
  // The pass read another name here than the workers did.
  EXPECT_FALSE(ahead.Next("F0899"));
  for (int i = 401; i < 900; ++i) EXPECT_FALSE(ahead.Next(names[i])) << i;
}

// With a single free handle, the pass's own: workers in tables of their own read every file all
// the same; workers that share the process's handles may run out, and the pass then goes on
// alone, never failing for a handle they took.
TEST_F(FileLookAheadTest, OpenFileLimitNeverTakesThePassesHandle) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own when the threads start again, and
  // reports a false type mismatch in the thread's start without them.
  GTEST_SKIP() << "needs handles of its own under the sanitizers";
#endif
  const std::vector<std::string> names = ManyFiles(900);
  List(names);
  const int open = OpenDescriptors();
  const long tight = testing_support::OpenFileLimitLeaving(1);
  int alone = 0;
  long previous = -1;
  {
    // Tightened once the workers stand (a sanitizer's thread start needs descriptors of its own).
    FileLookAhead ahead(directory(), list_, FileLookAhead::Work::kRead, seen_.data(), SeenCount());
    previous = testing_support::SetOpenFileLimit(tight);
    ASSERT_GE(previous, 0);
    for (const std::string& name : names) {
      std::int64_t size = 0;
      if (const std::optional<FileLookAhead::Found> found = ahead.Next(name)) {
        size = found->size;
      } else {
        ++alone;
        dos::Handle handle = dos::kNoHandle;
        std::uint16_t error = dos::Open(directory(), name, dos::Access::kReadWrite, handle, &size);
        if (ahead.RetryAlone(error))
          error = dos::Open(directory(), name, dos::Access::kReadWrite, handle, &size);
        ASSERT_EQ(error, 0) << name;
        ASSERT_EQ(dos::Close(handle), 0);
      }
      EXPECT_EQ(size, std::stoi(name.substr(1)) % 37);
    }
  }
  testing_support::RestoreOpenFileLimit(previous);
  // Every file was had all the same; workers of their own tables left only the first names.
  if (host::kOwnFileTables) {
    EXPECT_EQ(alone, kFirstBatch);
  } else {
    EXPECT_GE(alone, kFirstBatch);
  }
  EXPECT_EQ(OpenDescriptors(), open);
}

}  // namespace
