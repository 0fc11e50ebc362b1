#include "dos/file_sizes.h"

#include <algorithm>
#include <limits>

#include "dos/error_stop.h"
#include "dos/file_services.h"

namespace dos {
namespace {

using enum StopAction;

constexpr std::size_t kSearchNameLimit = 79;
constexpr ErrorPlace kSizeOpen{0x0031, 0x00B2, kOpen};
constexpr ErrorPlace kSizeClose{0x0031, 0x00C4, kClose};

std::string_view SearchName(std::string_view name) { return name.substr(0, kSearchNameLimit); }

// No archive offset can follow a file of more than 2^31 - 1 bytes.
std::int32_t Clamped(std::int64_t size) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max()));
}

// No directory search before the open: every name the search turns down (nothing there, a
// dangling link, wildcards, a path through a file, the same first 79 characters) the open turns
// down too, and whatever the search admits that is no usable file (a directory, a FIFO) the
// open refuses; the answer is the same, with one look-up fewer.
template <typename Opener>
FileSize Probe(Opener& opener, std::string_view name) {
  FileSize result;
  Handle file;
  std::int64_t size = 0;
  result.openError =
      Open(opener, SearchName(name), Access::kReadIfWritable, file, &size, &result.stamp);
  if (result.openError != 0) return result;
  result.closeError = Close(file);
  result.size = Clamped(size);
  return result;
}

}  // namespace

bool FileExists(files::Directory& directory, const std::string& name) {
  std::uint8_t attributes = 0;
  if (GetAttributes(directory, name, attributes) != 0) return false;
  return (attributes & (kDirectoryAttribute | kVolumeAttribute)) == 0;
}

FileSize ProbeFileSize(files::Directory& directory, std::string_view name) {
  return Probe(directory, name);
}

FileSize ProbeFileSize(const files::ExactReads& reads, std::string_view name) {
  return Probe(reads, name);
}

namespace {

template <typename Opener>
FileSize ProbeListed(Opener& opener, std::string_view name) {
  FileSize result;
  if (!OpenTold(opener, SearchName(name), result.openError, result.stamp))
    return Probe(opener, name);
  if (result.openError == 0) result.size = Clamped(result.stamp.size);
  return result;
}

}  // namespace

FileSize ProbeListedFile(files::Directory& directory, std::string_view name) {
  return ProbeListed(directory, name);
}

FileSize ProbeListedFile(const files::ExactReads& reads, std::string_view name) {
  return ProbeListed(reads, name);
}

std::int32_t SizeOrStop(const FileSize& probe, std::string_view name) {
  if (probe.openError == kTooManyOpenFiles) RunError(probe.openError, kSizeOpen, name);
  Check(probe.closeError, kSizeClose, name);
  return probe.size;
}

std::int32_t FileSizeOf(files::Directory& directory, std::string_view name) {
  return SizeOrStop(ProbeFileSize(directory, name), name);
}

}  // namespace dos
