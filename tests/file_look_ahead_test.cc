// The look-ahead that opens and sizes the next listed files on other threads: whatever it hands
// the pass must be what the pass would have found itself, in list order, and it must never keep
// a file open behind the pass's back.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/cores.h"
#include "dos/file_services.h"
#include "repacker/file_look_ahead.h"
#include "screen/file_utils.h"
#include "tests/support/in_scratch_dir.h"

namespace {


using repacker::FileLookAhead;
using testing_support::ListOf;

using testing_support::OpenDescriptors;

class FileLookAheadTest : public testing_support::InScratchDir {
 protected:
  static constexpr std::size_t kFirstBatch = 64;  // the larger of the two works' batches
  void SetUp() override {
    InScratchDir::SetUp();
    if (host::UsableCores() < 2) GTEST_SKIP() << "on one core the look-ahead stays off";
  }
  // Lists `names` and opens the list as a pass does.
  void List(const std::vector<std::string>& names) {
    dir_.Write("filelst.txt", ListOf(names));
    ASSERT_EQ(dos::Open("filelst.txt", dos::Access::kReadOnly, list_), 0);
  }
  void TearDown() override {
    if (list_ != dos::kNoHandle) dos::Close(list_);
    InScratchDir::TearDown();
  }
  // Many small files F0000 ... of i % 37 bytes each.
  std::vector<std::string> ManyFiles(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%04d", i);
      dir_.Write(name, std::string(i % 37, 'x'));
      names.push_back(name);
    }
    return names;
  }
  dos::Handle list_ = dos::kNoHandle;
};

TEST_F(FileLookAheadTest, GivesWhatThePassWouldFindOrNothingForEveryKindOfName) {
  dir_.Write("PRESENT.SHP", "12345");
  dir_.Write("EMPTY.SHP", "");
  dir_.Write("UPPER.SHP", "upper!");
  dir_.Write("RO.SHP", "ro");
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
      "PRESENT.SHP", "EMPTY.SHP", "ABSENT.SHP", "RO.SHP",     "DIR.SHP",  "SUB/IN.SHP",
      "SUB",         "PIPE.SHP",  "LINK.SHP",   "DANGLING.SHP", "",       "*.SHP",
      "PRESENT.SH?", "EMPTY.SHP/X", "upper.shp", "Upper.Shp",  ".",      "..",
      "PRESENT.SHP"};
  // The first batch of the list is always the pass's own.
  std::vector<std::string> list(kFirstBatch, "PRESENT.SHP");
  list.insert(list.end(), names.begin(), names.end());
  for (auto work : {FileLookAhead::Work::kSize, FileLookAhead::Work::kOpen}) {
    SCOPED_TRACE(work == FileLookAhead::Work::kSize ? "size" : "open");
    files::CurrentDirectoryNames().Reset();
    List(list);
    const int before = OpenDescriptors();
    {
      FileLookAhead ahead(list_, work);
      for (std::size_t i = 0; i < kFirstBatch; ++i) {
        std::optional<FileLookAhead::Found> found = ahead.Next(list[i]);
        if (i < 16) {
          EXPECT_FALSE(found) << i;
        }
        if (found && found->handle != dos::kNoHandle) dos::Close(found->handle);
      }
      for (const std::string& name : names) {
        const std::optional<FileLookAhead::Found> found = ahead.Next(name);
        const screen::FileSize alone = screen::ProbeFileSize(name);
        // The threads settle every usable file of that exact name; the rest, and a name only
        // the case rule finds, is left to the pass.
        const bool exact = name != "upper.shp" && name != "Upper.Shp";
        EXPECT_EQ(found.has_value(), alone.size != -1 && exact) << name;
        if (!found) continue;
        if (work == FileLookAhead::Work::kSize) {
          EXPECT_EQ(found->sized.size, alone.size) << name;
          EXPECT_EQ(found->sized.closeError, 0) << name;
        } else {
          EXPECT_EQ(found->size, alone.size) << name;
          struct stat opened, named;
          ASSERT_EQ(fstat(found->handle, &opened), 0) << name;
          ASSERT_EQ(stat(name.c_str(), &named), 0) << name;
          EXPECT_EQ(opened.st_ino, named.st_ino) << name;
          dos::Handle handle = found->handle;
          EXPECT_EQ(dos::Close(handle), 0);
        }
      }
    }
    EXPECT_EQ(OpenDescriptors(), before);
    dos::Close(list_);
  }
}

TEST_F(FileLookAheadTest, ShortListIsThePassesOwn) {
  const std::vector<std::string> names = ManyFiles(16);
  List(names);
  FileLookAhead ahead(list_, FileLookAhead::Work::kOpen);
  for (const std::string& name : names) EXPECT_FALSE(ahead.Next(name)) << name;
}

TEST_F(FileLookAheadTest, SizedListMatchesFileSizeOfAcrossManyBatches) {
  const std::vector<std::string> names = ManyFiles(1500);
  List(names);
  FileLookAhead ahead(list_, FileLookAhead::Work::kSize);
  for (const std::string& name : names) {
    const screen::FileSize size = repacker::SizeOfListed(ahead, name);
    EXPECT_EQ(size.size, screen::FileSizeOf(name)) << name;
    EXPECT_NE(size.size, -1) << name;
  }
}

TEST_F(FileLookAheadTest, KeepsFewFilesOpenAndClosesWhatThePassNeverTook) {
  const std::vector<std::string> names = ManyFiles(1000);
  List(names);
  const int before = OpenDescriptors();
  {
    FileLookAhead ahead(list_, FileLookAhead::Work::kOpen);
    for (int i = 0; i < 500; ++i) {
      const std::optional<FileLookAhead::Found> found = ahead.Next(names[i]);
      if (i < 16) {  // the opening work's first batch: the pass's own
        EXPECT_FALSE(found) << i;
        continue;
      }
      ASSERT_TRUE(found) << names[i];
      EXPECT_EQ(found->size, i % 37);
      dos::Handle handle = found->handle;
      ASSERT_EQ(dos::Close(handle), 0);
      // The threads never hold more than their few batches ahead of the pass.
      EXPECT_LE(OpenDescriptors(), before + 64) << i;
    }
    // The pass stops half-way, as an error stop would end it.
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileLookAheadTest, ListChangedUnderThePassLeavesTheRestToThePass) {
  const std::vector<std::string> names = ManyFiles(300);
  List(names);
  const int before = OpenDescriptors();
  FileLookAhead ahead(list_, FileLookAhead::Work::kOpen);
  for (int i = 0; i < 100; ++i) {
    const std::optional<FileLookAhead::Found> found = ahead.Next(names[i]);
    ASSERT_EQ(found.has_value(), i >= 16) << i;
    if (!found) continue;
    dos::Handle handle = found->handle;
    dos::Close(handle);
  }
  // The pass read another name here than the threads did.
  EXPECT_FALSE(ahead.Next("F0299"));
  for (int i = 101; i < 300; ++i) EXPECT_FALSE(ahead.Next(names[i])) << i;
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(FileLookAheadTest, OpenFileLimitMetByTheThreadsIsLeftToThePass) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime needs descriptors of its own when the threads start again, and
  // reports a false type mismatch in the thread's start without them.
  GTEST_SKIP() << "needs handles of its own under the sanitizers";
#endif
  const std::vector<std::string> names = ManyFiles(200);
  List(names);
  const int open = OpenDescriptors();
  // Room for the pass's own member file and two more: the threads' opens run out quickly.
  const long tight = testing_support::OpenFileLimitLeaving(3);
  int alone = 0;
  long previous = -1;
  {
    // Tightened once the threads stand (a sanitizer's thread start needs descriptors of its own).
    FileLookAhead ahead(list_, FileLookAhead::Work::kOpen);
    previous = testing_support::SetOpenFileLimit(tight);
    ASSERT_GE(previous, 0);
    for (const std::string& name : names) {
      dos::Handle handle = dos::kNoHandle;
      std::int64_t size = 0;
      if (const std::optional<FileLookAhead::Found> found = ahead.Next(name)) {
        handle = found->handle;
        size = found->size;
      } else {
        ++alone;
        std::uint16_t error = dos::Open(name, dos::Access::kReadWrite, handle, &size);
        if (ahead.RetryAlone(error)) error = dos::Open(name, dos::Access::kReadWrite, handle, &size);
        ASSERT_EQ(error, 0) << name;
      }
      EXPECT_EQ(size, std::stoi(name.substr(1)) % 37);
      ASSERT_EQ(dos::Close(handle), 0);
    }
  }
  testing_support::RestoreOpenFileLimit(previous);
  EXPECT_GT(alone, 16);  // the limit was met past the first batch, and every file was opened
  EXPECT_EQ(OpenDescriptors(), open);
}

}  // namespace
