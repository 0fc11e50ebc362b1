#include "unpacker/unpack_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "format/archive_format.h"
#include "format/bare_name.h"
#include "format/file_copy.h"

namespace unpacker {
namespace {

using format::DirectoryEntry;

constexpr char kVersion[] = "Version 0.31 (6/29/00)";
// With its indent of three, the notice fits an 80-column console without wrapping.
constexpr char kNotice[] = "Takes the game's resource archive apart into its members and their list.";

void PrintUsage() {
  const char* archive = format::kArchiveName.data();
  std::printf("\nKavlen II Unpack Utility\n");
  std::printf("    %s\n   %s\n", kVersion, kNotice);
  std::printf("\nCopy %s to a separate directory containing this program.\n", archive);
  std::printf("Run it again to unpack the shp and other files in %s\n", archive);
  std::printf("into that directory.\n");
}

// A name as it can be shown in a message: bytes outside printable ASCII as \xNN.
std::string Shown(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Why a member may not be written under its name, or nullptr when it may. Nothing may land
// outside the current directory or over the archive and its list.
const char* RefusalReason(const std::string& name) {
  if (name.empty()) return "the name is empty";
  if (name == "." || name == "..") return "the name stands for a directory";
  if (name.find_first_of("/\\") != std::string::npos) return "the name holds a directory part";
  if (name.find(':') != std::string::npos) return "the name holds a drive part";
  if (format::SameNameIgnoringCase(name, format::kArchiveName)) return "it would replace the archive";
  if (format::SameNameIgnoringCase(name, format::kListName)) return "it would replace the list";
  return nullptr;
}

// A file the run writes, found by identity: the archive it reads and the list it has written
// must never be truncated under another name (a link, a hard link).
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
  bool Is(const struct stat& st) const { return known && st.st_dev == device && st.st_ino == inode; }
  void Take(const struct stat& st) {
    device = st.st_dev;
    inode = st.st_ino;
    known = true;
  }
};

Identity archiveIdentity, listIdentity;

// Progress marks written since the last line end, for a message to start on a line of its own.
bool dotsPending = false;

// A message on standard error. On a terminal it starts on a new line when dots are pending.
void Complain(const char* format, ...) __attribute__((format(printf, 1, 2)));

void ComplainV(const char* format, va_list args) {
  std::fflush(stdout);
  if (dotsPending && isatty(STDOUT_FILENO) && isatty(STDERR_FILENO)) std::fputc('\n', stderr);
  dotsPending = false;
  std::fputs("unpacker: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
}

void Complain(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ComplainV(format, args);
  va_end(args);
}

struct Archive {
  std::FILE* stream = nullptr;
  std::string name;
  std::uint64_t size = 0;
};

bool OpenArchive(Archive& archive) {
  archive.name = format::CurrentDirectoryNames().Resolve(std::string(format::kArchiveName));
  // Non-blocking so that a FIFO under the archive's name cannot hang the run.
  int fd = open(archive.name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  archiveIdentity.Take(st);
  archive.size = static_cast<std::uint64_t>(st.st_size);
  archive.stream = fdopen(fd, "rb");
  if (archive.stream == nullptr) {
    close(fd);
    return false;
  }
  std::setvbuf(archive.stream, nullptr, _IOFBF, 64 * 1024);
  return true;
}

// Ends the run: RunUnpacker turns it into its exit code.
struct RunEnd {
  int code;
};

[[noreturn]] void Fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Fail(int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ComplainV(format, args);
  va_end(args);
  throw RunEnd{code};
}

// Reads the next 17 bytes of the archive into `entry`; the caller positions the stream.
void ReadDirectoryEntry(const Archive& archive, DirectoryEntry& entry) {
  format::EntryBytes bytes;
  if (std::fread(bytes.data(), 1, bytes.size(), archive.stream) != bytes.size())
    Fail(kExitDamaged, "cannot read the directory of %s: %s", archive.name.c_str(),
         std::ferror(archive.stream) ? std::strerror(errno) : "the file ended early");
  entry = format::DecodeEntry(bytes);
}

// The damage found in an entry, checked before anything is created.
void CheckEntry(const Archive& archive, std::int32_t index, const DirectoryEntry& entry) {
  const char* name = archive.name.c_str();
  if (entry.offset >= 0x80000000u)
    Fail(kExitDamaged, "%s is damaged: entry %" PRId32 " has the offset %08" PRIX32
         ", which is 2^31 or more; nothing was unpacked", name, index, entry.offset);
  if (entry.offset > archive.size)
    Fail(kExitDamaged, "%s is damaged: entry %" PRId32 " has the offset %06" PRIX32
         ", past the end of the file (%" PRIu64 " bytes); nothing was unpacked", name, index,
         entry.offset, archive.size);
  if (!format::NameIsTerminated(entry))
    Fail(kExitDamaged, "%s is damaged: the name of entry %" PRId32
         " holds no zero byte; nothing was unpacked", name, index);
}

// A file opened for writing, or why it was not.
struct Created {
  int fd = -1;
  std::string spelling;
  std::string why;
};

// Why the existing file `st` may not be written, or nullptr when it may.
const char* RefusalOfExisting(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link stands under that name; it is not followed";
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (archiveIdentity.Is(st)) return "it is the archive under another name";
  if (listIdentity.Is(st)) return "it is the list under another name";
  if ((st.st_mode & S_IWUSR) == 0) return "it is read-only";
  return nullptr;
}

// Opens a file for writing under the bare-name rule, empty. Nothing is truncated before it is
// known to be an ordinary file of the user's: not a link, a FIFO, a device, a read-only file, the
// archive or the list. A file with other hard links is replaced by a fresh one, so that no name
// elsewhere changes with it; so is a file that is not there yet created, never opened through a
// link.
Created CreateInCurrentDirectory(const std::string& name) {
  Created out;
  out.spelling = name;
  struct stat st;
  bool exists = lstat(name.c_str(), &st) == 0;
  if (!exists && errno == ENOENT) {
    out.spelling = format::CurrentDirectoryNames().Resolve(name);
    exists = out.spelling != name && lstat(out.spelling.c_str(), &st) == 0;
  }
  const char* path = out.spelling.c_str();
  if (exists) {
    if (const char* reason = RefusalOfExisting(st)) {
      out.why = reason;
      return out;
    }
    if (st.st_nlink > 1 && unlink(path) != 0) {
      out.why = std::strerror(errno);
      return out;
    }
    exists = st.st_nlink == 1;
  }
  const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL);
  out.fd = open(path, flags, 0666);
  if (out.fd < 0) {
    out.why = errno == ENXIO ? "not a regular file" : std::strerror(errno);
    return out;
  }
  // What was opened is checked again: the name may have changed hands since it was looked at.
  const char* reason = nullptr;
  if (fstat(out.fd, &st) != 0) reason = std::strerror(errno);
  else if (exists && (reason = RefusalOfExisting(st)) == nullptr && st.st_nlink > 1)
    reason = "it gained another name while it was opened";
  if (reason == nullptr && exists && ftruncate(out.fd, 0) != 0) reason = std::strerror(errno);
  if (reason != nullptr) {
    close(out.fd);
    out.fd = -1;
    out.why = reason;
    return out;
  }
  if (!exists) format::CurrentDirectoryNames().Added(out.spelling);
  return out;
}

std::FILE* CreateList() {
  Created list = CreateInCurrentDirectory(std::string(format::kListName));
  std::FILE* stream = list.fd < 0 ? nullptr : fdopen(list.fd, "wb");
  if (stream == nullptr) {
    if (list.fd >= 0) {
      list.why = std::strerror(errno);
      close(list.fd);
    }
    Fail(kExitNotWritten, "cannot create %s: %s", Shown(list.spelling).c_str(), list.why.c_str());
  }
  struct stat st;
  if (fstat(list.fd, &st) == 0) listIdentity.Take(st);
  return stream;
}

void CloseList(std::FILE* list) {
  if (std::fflush(list) != 0 || std::ferror(list) != 0) {
    int error = errno;
    std::fclose(list);
    Fail(kExitNotWritten, "cannot write %s: %s", format::kListName.data(), std::strerror(error));
  }
  if (std::fclose(list) != 0)
    Fail(kExitNotWritten, "cannot write %s: %s", format::kListName.data(), std::strerror(errno));
}

int Unpack(int argc, Archive& archive, std::FILE*& list) {
  if (argc > 1) {
    PrintUsage();
    return kExitArguments;
  }
  if (!OpenArchive(archive)) {
    PrintUsage();
    return kExitNoArchive;
  }
  std::uint8_t countBytes[format::kCountSize];
  if (std::fread(countBytes, 1, sizeof countBytes, archive.stream) != sizeof countBytes)
    Fail(kExitDamaged, "%s is damaged: it holds %" PRIu64
         " bytes, too few for its entry count; nothing was unpacked",
         archive.name.c_str(), archive.size);
  const auto count = static_cast<std::int32_t>(format::GetLe32(countBytes));
  std::printf("\n%" PRId32 " shp files\n", count);

  if (count > 0 && format::EntryPosition(static_cast<std::uint64_t>(count)) > archive.size)
    Fail(kExitDamaged, "%s is damaged: its directory of %" PRId32 " entries needs %" PRIu64
         " bytes, the file holds %" PRIu64 "; nothing was unpacked", archive.name.c_str(), count,
         format::EntryPosition(static_cast<std::uint64_t>(count)), archive.size);

  // Listing pass, which also checks every entry before anything is created.
  DirectoryEntry entry;
  for (std::int32_t i = 0; i < count; ++i) {
    ReadDirectoryEntry(archive, entry);
    CheckEntry(archive, i, entry);
    std::printf("%3d %06" PRIX32 " ", i, entry.offset);
    std::string name = format::EntryName(entry);
    std::fwrite(name.data(), 1, name.size(), stdout);
    std::putchar('\n');
  }

  list = CreateList();
  const bool showProgress = isatty(STDOUT_FILENO);
  int exitCode = kExitDone;

  // Extraction pass: entries i and i + 1 are read back to back from the directory.
  if (count > 1 && std::fseek(archive.stream, format::kCountSize, SEEK_SET) != 0)
    Fail(kExitDamaged, "cannot read %s: %s", archive.name.c_str(), std::strerror(errno));
  DirectoryEntry next;
  if (count > 1) ReadDirectoryEntry(archive, next);
  const std::int64_t members = static_cast<std::int64_t>(count) - 1;  // the smallest count too
  for (std::int32_t i = 0; i < members; ++i) {
    entry = next;
    ReadDirectoryEntry(archive, next);
    const std::string name = format::EntryName(entry);
    const std::int64_t start = entry.offset;
    const std::int64_t end = next.offset;

    std::fwrite(name.data(), 1, name.size(), list);
    std::fputs("\r\n", list);
    std::putchar('.');
    dotsPending = true;
    if (showProgress) std::fflush(stdout);

    if (const char* reason = RefusalReason(name)) {
      Complain("entry %" PRId32 " \"%s\" was not written: %s", i, Shown(name).c_str(), reason);
      exitCode = kExitNotWritten;
      continue;
    }
    const Created out = CreateInCurrentDirectory(name);
    if (out.fd < 0) {
      Complain("cannot create \"%s\" (entry %" PRId32 "): %s", Shown(out.spelling).c_str(), i,
               out.why.c_str());
      exitCode = kExitNotWritten;
      continue;
    }
    const char* why = nullptr;
    if (end > start) {
      off_t from = static_cast<off_t>(start);
      std::uint64_t copied = 0;
      const int error = format::CopyBytes(fileno(archive.stream), &from, out.fd,
                                          static_cast<std::uint64_t>(end - start), copied);
      if (error != 0) why = std::strerror(error);
      else if (copied != static_cast<std::uint64_t>(end - start)) why = "the archive ended early";
    }
    if (close(out.fd) != 0 && why == nullptr) why = std::strerror(errno);
    if (why != nullptr)
      Fail(kExitNotWritten, "cannot write \"%s\" (entry %" PRId32 "): %s",
           Shown(out.spelling).c_str(), i, why);
  }
  std::fclose(archive.stream);
  archive.stream = nullptr;
  std::FILE* done = list;
  list = nullptr;
  CloseList(done);
  return exitCode;
}

}  // namespace

int RunUnpacker(int argc, char** /*argv*/) {
  archiveIdentity = {};
  listIdentity = {};
  dotsPending = false;
  Archive archive;
  std::FILE* list = nullptr;
  int code;
  try {
    code = Unpack(argc, archive, list);
  } catch (const RunEnd& end) {
    code = end.code;
  }
  if (list != nullptr) std::fclose(list);
  if (archive.stream != nullptr) std::fclose(archive.stream);
  std::fflush(stdout);
  return code;
}

}  // namespace unpacker
