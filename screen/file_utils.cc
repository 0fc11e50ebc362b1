/*
 * Answers questions about a file by its name: whether it is there, whether any entry has that
 * name, and how large it is. Failures come back as false or -1, except a failed close, which goes
 * to platform::Check.
 */
#include "screen/file_utils.h"

#include <algorithm>
#include <limits>

#include "platform/dos_files.h"
#include "platform/error_stop.h"

namespace screen {
namespace {

namespace dos = platform::dos;

constexpr std::size_t kSearchNameLimit = 79;
constexpr std::uint8_t kEveryEntry = 0x3F;
constexpr platform::ErrorPlace kSizeClose{0x0031, 0x00C4};

std::string SearchName(const std::string& name) { return name.substr(0, kSearchNameLimit); }

}  // namespace

bool FileExists(const std::string& name) {
  std::uint8_t attributes = 0;
  if (dos::GetAttributes(name, attributes) != 0) return false;
  return (attributes & (dos::kDirectoryAttribute | dos::kVolumeAttribute)) == 0;
}

bool EntryFound(const std::string& name) {
  std::string found;
  return dos::FindFirst(SearchName(name), kEveryEntry, found) == 0;
}

// Gives -1 both when there is no entry and when the file will not open for reading and writing.
std::int32_t FileSizeOf(const std::string& name) {
  if (!EntryFound(name)) return -1;
  dos::Handle file;
  std::int64_t size = 0;
  if (dos::Open(SearchName(name), dos::Access::kReadWrite, file, &size) != 0) return -1;
  platform::Check(dos::Close(file), kSizeClose);
  // Sizes beyond 32 bits are capped, not wrapped: 3,000,000,000 gives 2,147,483,647.
  return static_cast<std::int32_t>(std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max()));
}

std::string IntToText(std::int32_t value) { return std::to_string(value); }

}  // namespace screen
