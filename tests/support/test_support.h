// Helpers for the tests: scratch directories, files as byte strings, archives built in memory,
// and running the built programs. What touches the host has a POSIX twin
// (host_support_posix.cc) and a Windows twin (host_support_windows.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh directory under the system's temporary directory, removed with all it holds.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;  // fails the test when absent
  bool Has(const std::string& name) const;          // any kind of entry, links not followed
  std::vector<std::string> Names() const;           // sorted, without "." and ".."
  // Every entry's name, kind, size and bytes: to show that a run left the directory untouched.
  std::string Snapshot() const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
std::string ReadFileIfPresent(const std::string& path);  // empty when absent
// A digest of a file's bytes read in blocks, so that a file of gigabytes costs no more memory
// than a small one.
std::size_t DigestOfFile(const std::string& path);
void RemoveTree(const std::string& path);
bool Exists(const std::string& path);  // any kind of entry, links not followed

// What the tests make on disk; false when it failed. Read-only: no write bit on POSIX, the
// read-only attribute on Windows.
bool MakeDirectory(const std::string& path);
bool MakeReadOnly(const std::string& path);
bool ResizeFile(const std::string& path, long long size);  // sparse where the host allows
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);

// Symbolic links, hard links and FIFOs: what the Linux-only tests put under the programs' names.
// kPosixFileKinds is false on Windows, where these give false.
extern const bool kPosixFileKinds;
bool MakeSymlink(const std::string& target, const std::string& path);
bool MakeHardLink(const std::string& existing, const std::string& path);
bool MakeFifo(const std::string& path);

// Lets this process open only `more` files beyond those it holds now; returns the limit to give
// back to RestoreOpenFileLimit, or -1 where the host has no such limit (Windows).
long LimitOpenFiles(int more);
// The two halves of LimitOpenFiles, for a test that counts its free descriptors before it starts
// threads that open files and tightens the limit after: the limit that leaves exactly `more`
// descriptors free now, and setting a limit (which gives back the one before).
long OpenFileLimitLeaving(int more);
long SetOpenFileLimit(long limit);
void RestoreOpenFileLimit(long previous);
// How many descriptors this process holds open; -1 where the host cannot tell (Windows).
int OpenDescriptors();

// True in the Windows build, for the few answers in which Windows, like DOS, differs from POSIX.
extern const bool kWindowsHost;

// Standard output of this process, as the error stop writes it, and standard error, as the
// repacker's plain words go (GoogleTest's capture; on Windows the standard handle itself).
void CaptureStdout();
std::string GetCapturedStdout();
void CaptureStderr();
std::string GetCapturedStderr();

// `text` with each line end "\n" (one not already behind a CR) as the host's programs end their
// lines on standard output and standard error: "\r\n" on Windows.
std::string HostLines(std::string_view text);

struct RunResult {
  int exitCode = -1;  // 128 + signal when killed
  std::string out;
  std::string err;
};

struct RunOptions {
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=value", added; TERM is "dumb" and LC_ALL "C.UTF-8"
                                 // unless given here
  // POSIX only (the Windows runner has neither; the tests that use them are Linux-only):
  long fileSizeLimit = -1;        // RLIMIT_FSIZE in bytes; SIGXFSZ has its default action
  long memoryLimit = -1;          // RLIMIT_AS in bytes
  long openFileLimit = -1;        // RLIMIT_NOFILE; the program starts with 0, 1 and 2 alone
  bool interruptAtStart = false;  // a SIGINT is pending (blocked) when the program starts
  // Descriptors (of 0, 1, 2) closed when the program starts; on Windows the program is started
  // without those standard handles.
  std::vector<int> closed;
};

// Runs `program` in `cwd` with standard input from /dev/null.
RunResult Run(const std::string& program, const std::string& cwd, const RunOptions& options);
inline RunResult Run(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd) {
  RunOptions options;
  options.args = args;
  return Run(program, cwd, options);
}

// Starts `program` in `cwd` without waiting, standard streams on /dev/null; Wait gives its exit
// code (128 + signal when killed).
int Start(const std::string& program, const std::string& cwd);
int Wait(int pid);

// Archive bytes.
std::string Le32(std::uint32_t value);
// One raw 17-byte entry: the offset, then `nameField` padded with zero bytes (or cut) to 13.
std::string RawEntry(std::uint32_t offset, const std::string& nameField);
// A well-formed archive of these members, in this order.
using Members = std::vector<std::pair<std::string, std::string>>;
std::string BuildArchive(const Members& members);
// Archives of these members that the unpacker reads but that are not laid out as the repacker
// lays them out, as the game's own or another tool's may be: one byte after the last member, a
// closing entry with a name, 4 bytes between the directory and the first member. {what, bytes}.
std::vector<std::pair<std::string, std::string>> ForeignLayouts(const Members& members);

// The list "filelst.txt" for these names, CR LF after each.
std::string ListOf(const std::vector<std::string>& names);

// All 256 byte values, in order.
std::string AllBytes();

}  // namespace testing_support
