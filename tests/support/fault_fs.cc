// A file system of the tests' own that fails chosen calls: a passthrough over a directory, in
// which the Nth call of one kind fails with a chosen error, once or from then on.
//   fault_fs SOURCE MOUNTPOINT KIND N MODE ERROR COUNTS
// KIND is create, write, flush (fsync of a file or a directory), rename or unlink; N counts from
// 1, and 0 fails nothing; MODE is once or always; ERROR is EIO, ENOSPC, EDQUOT, EINVAL, EILSEQ or
// ENAMETOOLONG (the last three as a file system that refuses a name answers a create). When it is
// unmounted it writes to COUNTS how many calls of each kind it saw, one "kind number" a line,
// under a name of its own first and then renamed, so that a reader never sees half the counts. It
// returns once the mount stands (libfuse puts it in the background only then).
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum Kind { kCreate, kWrite, kFlush, kRename, kUnlink, kKinds };
const char* const kKindNames[kKinds] = {"create", "write", "flush", "rename", "unlink"};

std::string source, countsFile;
int faultKind = -1;
long faultAt = 0;
bool always = false;
int faultError = EIO;
std::atomic<long> seen[kKinds];

// 0, or the error this call of `kind` fails with.
int Fault(Kind kind) {
  const long number = seen[kind].fetch_add(1) + 1;
  if (kind != faultKind || faultAt == 0) return 0;
  return number == faultAt || (always && number > faultAt) ? faultError : 0;
}

std::string Real(const char* path) { return source + path; }

int Result(int value) { return value < 0 ? -errno : value; }

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (fi != nullptr) return Result(fstat(static_cast<int>(fi->fh), st));
  return Result(lstat(Real(path).c_str(), st));
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  DIR* dir = opendir(Real(path).c_str());
  if (dir == nullptr) return -errno;
  while (dirent* entry = readdir(dir))
    fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
  closedir(dir);
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  const int fd = open(Real(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (const int error = Fault(kCreate)) return -error;
  const int fd = open(Real(path).c_str(), fi->flags & ~O_NOFOLLOW, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  return Result(static_cast<int>(pread(static_cast<int>(fi->fh), buffer, size, offset)));
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (const int error = Fault(kWrite)) return -error;
  return Result(static_cast<int>(pwrite(static_cast<int>(fi->fh), buffer, size, offset)));
}

int Release(const char*, fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int Fsync(const char*, int, fuse_file_info* fi) {
  if (const int error = Fault(kFlush)) return -error;
  return Result(fsync(static_cast<int>(fi->fh)));
}

int FsyncDir(const char*, int, fuse_file_info*) { return -Fault(kFlush); }

int Rename(const char* from, const char* to, unsigned int flags) {
  if (const int error = Fault(kRename)) return -error;
  return Result(renameat2(AT_FDCWD, Real(from).c_str(), AT_FDCWD, Real(to).c_str(), flags));
}

int Unlink(const char* path) {
  if (const int error = Fault(kUnlink)) return -error;
  return Result(unlink(Real(path).c_str()));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (fi != nullptr) return Result(ftruncate(static_cast<int>(fi->fh), size));
  return Result(truncate(Real(path).c_str(), size));
}

int Chmod(const char* path, mode_t mode, fuse_file_info*) {
  return Result(chmod(Real(path).c_str(), mode));
}

int Utimens(const char* path, const timespec times[2], fuse_file_info*) {
  return Result(utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Mkdir(const char* path, mode_t mode) { return Result(mkdir(Real(path).c_str(), mode)); }
int Rmdir(const char* path) { return Result(rmdir(Real(path).c_str())); }

int StatFs(const char*, struct statvfs* st) { return Result(statvfs(source.c_str(), st)); }

// A file removed while it is open goes at once, as on a disk, not by a rename to a hidden name
// that the rename's faults would meet.
void* Init(fuse_conn_info*, fuse_config* config) {
  config->hard_remove = 1;
  return nullptr;
}

void Destroy(void*) {
  const std::string partial = countsFile + ".partial";
  if (FILE* out = std::fopen(partial.c_str(), "w")) {
    for (int kind = 0; kind < kKinds; ++kind)
      std::fprintf(out, "%s %ld\n", kKindNames[kind], seen[kind].load());
    if (std::fclose(out) == 0) std::rename(partial.c_str(), countsFile.c_str());
  }
}

int ErrorNamed(const char* name) {
  static const struct {
    const char* name;
    int error;
  } errors[] = {{"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},
                {"EINVAL", EINVAL}, {"EILSEQ", EILSEQ}, {"ENAMETOOLONG", ENAMETOOLONG}};
  for (const auto& known : errors)
    if (std::strcmp(name, known.name) == 0) return known.error;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: fault_fs SOURCE MOUNTPOINT KIND N once|always ERROR COUNTS\n");
    return 2;
  }
  source = argv[1];
  for (int kind = 0; kind < kKinds; ++kind)
    if (std::strcmp(argv[3], kKindNames[kind]) == 0) faultKind = kind;
  faultAt = std::atol(argv[4]);
  always = std::strcmp(argv[5], "always") == 0;
  faultError = ErrorNamed(argv[6]);
  if (faultError == 0) {
    std::fprintf(stderr, "fault_fs: unknown error %s\n", argv[6]);
    return 2;
  }
  countsFile = argv[7];
  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.fsyncdir = FsyncDir;
  ops.rename = Rename;
  ops.unlink = Unlink;
  ops.truncate = Truncate;
  ops.chmod = Chmod;
  ops.utimens = Utimens;
  ops.mkdir = Mkdir;
  ops.rmdir = Rmdir;
  ops.statfs = StatFs;
  ops.init = Init;
  ops.destroy = Destroy;
  // Single-threaded, so that the calls are counted in the order the programs make them.
  char* fuseArgs[] = {argv[0], argv[2], const_cast<char*>("-s"), const_cast<char*>("-o"),
                      const_cast<char*>("default_permissions")};
  return fuse_main(5, fuseArgs, &ops, nullptr);
}
