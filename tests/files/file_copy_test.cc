// The byte copy both programs use, through the kernel's copy and through its one buffer.
#include "files/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/test_support.h"

namespace {

using testing_support::ScratchDir;

// The multiplier is odd, so the low byte alone would repeat every 256 bytes; adding i / 251 shifts
// each stretch. Byte 0 is 0, byte 256 is 1 and byte 65536 is 5, so a block repeated, skipped or
// taken from a wrong offset shows in the comparison.
std::string Pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  return bytes;
}

TEST(FileCopyTest, CopiesARangeFromAnOffsetOrTheCurrentPosition) {
  ScratchDir dir;
  const std::string source = Pattern(300000);
  dir.Write("in", source);
  int in = open((dir / "in").c_str(), O_RDONLY);
  int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  off_t from = 1000;
  std::uint64_t copied = 0;
  int blocks = 0;
  EXPECT_EQ(files::CopyBytes(in, &from, out, 200000, copied, [&] { ++blocks; }), 0);
  EXPECT_EQ(copied, 200000u);
  // With an offset given, the copy moves that variable on by what it copied, 1000 + 200000, in
  // place of the descriptor's own position.
  EXPECT_EQ(from, 201000);
  EXPECT_GE(blocks, 1);
  EXPECT_EQ(lseek(in, 0, SEEK_CUR), 0);  // the input's own position stayed
  // From the current position, past the end: stops at the end without error.
  ASSERT_EQ(lseek(in, 250000, SEEK_SET), 250000);
  EXPECT_EQ(files::CopyBytes(in, nullptr, out, 1 << 20, copied), 0);
  // 300000 - 250000 bytes were left; the count starts afresh in each call and does not add to the
  // earlier 200000.
  EXPECT_EQ(copied, 50000u);
  close(in);
  close(out);
  EXPECT_EQ(dir.Read("out"), source.substr(1000, 200000) + source.substr(250000));
}

TEST(FileCopyTest, FallsBackToItsBufferWhereTheKernelCannotCopy) {
  ScratchDir dir;
  const std::string source = Pattern(200000);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The feeding needs its own thread: a pipe holds only a limited amount, so writing all 200000
  // bytes before anything reads could block for ever.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < source.size()) {
      ssize_t n = write(pipeFds[1], source.data() + done, source.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // The copy asks for 10 bytes more than are sent, and only this close gives it an end of file
    // to stop at.
    close(pipeFds[1]);
  });
  int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::uint64_t copied = 0;
  int blocks = 0;
  const host::SystemError error =
      files::CopyBytes(pipeFds[0], nullptr, out, source.size() + 10, copied, [&] { ++blocks; });
  writer.join();
  close(pipeFds[0]);
  close(out);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(copied, source.size());
  EXPECT_GE(blocks, 3);  // 64 KiB blocks
  EXPECT_EQ(dir.Read("out"), source);
}

// The unpacker's pass and its writer may copy through the buffer at the same time: each thread's
// bytes stay its own.
TEST(FileCopyTest, CopiesThroughTheBufferOnTwoThreadsAtOnce) {
  ScratchDir dir;
  // Each call has its own pipe and output file, so the two copies share nothing here but what
  // CopyBytes itself uses. Failures come back as false, since gtest's ASSERT macros need a
  // function returning void.
  const auto copyOnce = [&](const std::string& source, const char* name) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    std::thread feeder([&] {
      for (std::size_t done = 0; done < source.size();) {
        const ssize_t n = write(pipeFds[1], source.data() + done, source.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      close(pipeFds[1]);
    });
    const int out = open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::uint64_t copied = 0;
    const host::SystemError error =
        files::CopyBytes(pipeFds[0], nullptr, out, source.size(), copied);
    feeder.join();
    close(pipeFds[0]);
    close(out);
    return error == 0 && copied == source.size();
  };
  // The contents differ so that bytes crossing between the threads would show, and 4 MiB is 64
  // blocks of 64 KiB, which gives the copies time to overlap.
  const std::string first = Pattern(4 << 20), second(4 << 20, 'x');
  bool firstCopied = false, secondCopied = false;
  std::thread other([&] { secondCopied = copyOnce(second, "second"); });
  firstCopied = copyOnce(first, "first");
  other.join();
  EXPECT_TRUE(firstCopied);
  EXPECT_TRUE(secondCopied);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes.
  EXPECT_TRUE(dir.Read("first") == first);
  EXPECT_TRUE(dir.Read("second") == second);
}

TEST(FileCopyTest, ReportsTheFailedWrite) {
  ScratchDir dir;
  dir.Write("in", Pattern(1000));
  int in = open((dir / "in").c_str(), O_RDONLY);
  // This Linux device opens normally but answers each write with ENOSPC.
  int out = open("/dev/full", O_WRONLY);
  ASSERT_GE(out, 0);
  std::uint64_t copied = 0;
  EXPECT_EQ(files::CopyBytes(in, nullptr, out, 1000, copied), ENOSPC);
  // Only bytes that reached the output count, not those merely read.
  EXPECT_EQ(copied, 0u);
  close(in);
  close(out);
}

}  // namespace
