// The Windows twin of the tests' host support: scratch directories under the temporary folder,
// files through the host layer's names, and the process runner (CreateProcessW, pipes).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "host/files.h"
#include "tests/support/test_support.h"

namespace testing_support {

// Does the tests' host work with Win32 calls. A capture swaps a standard handle for a temporary
// file and reads it back at its end, so each beginning needs its end before the next one on that
// stream. Run and Start both launch through Spawn, which quotes the arguments and builds the
// environment. Run then drains two pipes and waits, while Start leaves the process handle in a
// locked table for Wait to take out. The calls for links, fifos and open file limits do no work
// and return fixed values.
const bool kPosixFileKinds = false;
const bool kWindowsHost = true;

namespace {

// A standard handle pointed at a scratch file for the time of a capture.
struct Capture {
  DWORD which;
  // The handle to put back at the end; it is borrowed, so it is not closed here.
  HANDLE before = nullptr;
  // Owned from Begin to End, and invalid outside a capture.
  HANDLE file = INVALID_HANDLE_VALUE;

  void Begin() {
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // With 0 as its number this call picks an unused name and also creates the file, so the open
    // below must accept an existing one. Closing the handle in End deletes the file.
    GetTempFileNameW(folder, L"out", 0, name);
    file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot capture a standard handle");
    before = GetStdHandle(which);
    SetStdHandle(which, file);
  }

  std::string End() {
    SetStdHandle(which, before);
    std::string out;
    // Writing left the file pointer at the end, so reading has to start by moving it back.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
      out.append(buffer, got);
    CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    return out;
  }
};

Capture output{STD_OUTPUT_HANDLE};
Capture error{STD_ERROR_HANDLE};

}  // namespace

// The programs write to the standard handles, byte for byte: each is pointed at a scratch file
// for the time of the capture, read back as it stands (GoogleTest's own capture moves the C
// runtime's descriptor and reads in text mode).
void CaptureStdout() { output.Begin(); }
std::string GetCapturedStdout() { return output.End(); }
void CaptureStderr() { error.Begin(); }
std::string GetCapturedStderr() { return error.End(); }

namespace {

namespace fs = std::filesystem;

std::wstring Wide(const std::string& name) { return host::NativePath(name).wstring(); }

// A command line that the C runtime's parser splits back into exactly these arguments.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

std::wstring Environment(const std::vector<std::string>& extra) {
  std::vector<std::wstring> entries;
  bool termGiven = false;
  for (const std::string& e : extra) termGiven |= e.rfind("TERM=", 0) == 0;
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a row of null-terminated entries closed by an empty one. The result is built in
  // the same shape: A=1 and B=2 become A=1, null, B=2, null, null.
  for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
    const std::wstring entry = e;
    if (entry.rfind(L"TERM=", 0) == 0 || entry.rfind(L"COLORTERM=", 0) == 0) continue;
    entries.push_back(entry);
  }
  FreeEnvironmentStringsW(block);
  if (!termGiven) entries.push_back(L"TERM=dumb");
  // Each byte becomes one wide character without decoding, so entries from a test need to be
  // ASCII.
  for (const std::string& e : extra) entries.push_back(std::wstring(e.begin(), e.end()));
  std::wstring out;
  for (const std::wstring& entry : entries) out += entry + L'\0';
  return out + L'\0';
}

// The TRUE makes the handle inheritable, without which a child could not use it. The caller closes
// the parent's copy.
HANDLE NulHandle() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

PROCESS_INFORMATION Spawn(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const std::vector<std::string>& env, HANDLE in,
                          HANDLE out, HANDLE err) {
  // With no application name given, CreateProcessW takes the program from the first part of this
  // line, so it is quoted like the arguments. The call may write to the buffer, which therefore
  // cannot be constant.
  std::wstring commandLine = Quoted(Wide(program));
  for (const std::string& a : args) commandLine += L" " + Quoted(Wide(a));
  std::wstring environment = Environment(env);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // Wine on a busy machine now and then answers a start with "internal error"; a second try
  // goes through.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, environment.data(), Wide(cwd).c_str(), &startup,
                       &process))
      return process;
    const DWORD error = GetLastError();
    // Only the internal error is tried again, with five starts at most and waits of 200, 400, 600
    // and 800 milliseconds between them. Another error throws at once.
    if (error != ERROR_INTERNAL_ERROR || attempt == 5)
      throw std::runtime_error("CreateProcessW failed for " + program + ": " +
                               host::Describe(static_cast<int>(error)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
  }
}

// Takes over the handle and closes it, so the caller must not use it afterwards. The wait has no
// time limit.
int ExitCodeOf(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}

std::mutex startedLock;
// Handles by process id, owned by the table from Start until Wait. An open handle also keeps
// Windows from giving the same id to another process.
std::map<int, HANDLE> started;

}  // namespace

ScratchDir::ScratchDir() {
  std::random_device seed;
  std::mt19937 random(seed());
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path dir = base / ("kavlen-test-" + std::to_string(random()));
    std::error_code error;
    // A name already in use makes this return false, and the loop tries another random one;
    // success means the directory is new.
    if (fs::create_directory(dir, error)) {
      path_ = host::NameOf(dir);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

bool ScratchDir::Has(const std::string& name) const { return Exists(*this / name); }

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  host::IgnoreError(host::ListDirectory(path_, [&](const std::string& name) {
    names.push_back(name);
    return true;
  }));
  std::sort(names.begin(), names.end());
  return names;
}

// Records kind and attributes where the POSIX twin records the mode, so snapshots compare only
// with others from the same host.
std::string ScratchDir::Snapshot() const {
  std::ostringstream out;
  for (const std::string& name : Names()) {
    host::FileStatus st;
    host::IgnoreError(host::StatusOfName(*this / name, false, st));
    out << name << " kind=" << static_cast<int>(st.kind) << " attributes=" << int{st.attributes}
        << " size=" << st.size;
    if (st.kind == host::FileKind::kRegular) out << " bytes=" << DigestOfFile(*this / name);
    out << "\n";
  }
  return out.str();
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  const fs::path root = host::NativePath(path);
  if (!fs::exists(fs::symlink_status(root, error))) return;
  // Read-only files cannot be deleted on Windows: take the attribute off first.
  if (fs::is_directory(fs::symlink_status(root, error)))
    for (const auto& entry : fs::recursive_directory_iterator(root, error))
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  // The loop reaches only what lies below the root, so the root needs its own call, which also
  // serves when the path is a single file.
  SetFileAttributesW(root.c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(root, error);
}

bool MakeDirectory(const std::string& path) {
  return CreateDirectoryW(Wide(path).c_str(), nullptr);
}

bool MakeReadOnly(const std::string& path) {
  // SetFileAttributesW replaces the whole set, so the present attributes are read first and kept.
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         SetFileAttributesW(Wide(path).c_str(), attributes | FILE_ATTRIBUTE_READONLY);
}

bool ResizeFile(const std::string& path, long long size) {
  std::error_code error;
  fs::resize_file(host::NativePath(path), static_cast<std::uintmax_t>(size), error);
  return !error;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Wide(path).c_str()); }

bool RenameFile(const std::string& from, const std::string& to) {
  // Without the flag an existing target makes the move fail, while POSIX rename replaces it.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool MakeSymlink(const std::string&, const std::string&) { return false; }
bool MakeHardLink(const std::string&, const std::string&) { return false; }
bool MakeFifo(const std::string&) { return false; }

// The POSIX twin also answers -1 when a limit cannot be changed, and no real count or limit is
// negative.
long OpenFileLimitLeaving(int) { return -1; }
long SetOpenFileLimit(long) { return -1; }
long LimitOpenFiles(int) { return -1; }
void RestoreOpenFileLimit(long) {}
int OpenDescriptors() { return -1; }

RunResult Run(const std::string& program, const std::string& cwd, const RunOptions& options) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0))
    throw std::runtime_error("CreatePipe failed");
  // Both ends were created inheritable; the read ends are meant for the parent alone.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = NulHandle();
  // A closed standard stream is one the program is started without.
  auto given = [&](int fd, HANDLE h) {
    return std::find(options.closed.begin(), options.closed.end(), fd) != options.closed.end()
               ? nullptr
               : h;
  };
  const PROCESS_INFORMATION process = Spawn(program, options.args, cwd, options.env, given(0, in),
                                            given(1, outWrite), given(2, errWrite));
  CloseHandle(process.hThread);
  // The child has its own copies by now. While the parent still held a write end, the reads below
  // would never come to an end.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  CloseHandle(in);
  RunResult result;
  auto drain = [](HANDLE pipe, std::string& sink) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
      sink.append(buffer, got);
    CloseHandle(pipe);
  };
  // Standard error gets its own thread, since a child blocked on one full pipe would never finish
  // the other. Each thread fills its own string, and the join comes before the result is used.
  std::thread errors(drain, errRead, std::ref(result.err));
  drain(outRead, result.out);
  errors.join();
  result.exitCode = ExitCodeOf(process.hProcess);
  return result;
}

int Start(const std::string& program, const std::string& cwd) {
  HANDLE nul = NulHandle();
  const PROCESS_INFORMATION process = Spawn(program, {}, cwd, {}, nul, nul, nul);
  CloseHandle(nul);
  CloseHandle(process.hThread);
  std::lock_guard<std::mutex> lock(startedLock);
  // Keeping the handle open lets Wait fetch the exit code even after the program has ended.
  started[static_cast<int>(process.dwProcessId)] = process.hProcess;
  return static_cast<int>(process.dwProcessId);
}

int Wait(int pid) {
  HANDLE process;
  {
    // The lock covers only taking the handle out, so a long wait does not hold up Start in another
    // thread. An id that is not in the table, such as one already waited for, makes at() throw
    // std::out_of_range.
    std::lock_guard<std::mutex> lock(startedLock);
    process = started.at(pid);
    started.erase(pid);
  }
  return ExitCodeOf(process);
}

}  // namespace testing_support
