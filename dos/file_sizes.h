// File presence and file size as the repacker's passes ask for them, over the DOS file services.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/file_services.h"
#include "files/directory.h"
#include "files/safe_open.h"

namespace dos {

// A file (not a directory, not a volume label) of that name is present: read-only, hidden,
// system and archive files all count. The file is not opened.
bool FileExists(files::Directory& directory, const std::string& name);

// The file's size in bytes, or -1 when the name gives no usable file: nothing found, or the
// file is no file that could be opened for reading and writing (read-only, a directory, a
// symbolic link, wildcards); it is opened for reading only, so nothing is copied up from a
// read-only layer. A file of more than 2^31 - 1 bytes gives 2^31 - 1, which no archive offset can
// follow. A failing close stops the program, and so does an open that found no free handle
// (4): such a file may well be there.
std::int32_t FileSizeOf(files::Directory& directory, std::string_view name);

// FileSizeOf in two halves, for a caller that sizes files on other threads: the probe never
// stops the program, and SizeOrStop makes the stop of a failed close of `name`, or of no free
// handle for it (at FileSizeOf's own places), or returns the size.
struct FileSize {
  std::int32_t size = -1;
  std::uint16_t openError = 0;   // why the size is -1
  std::uint16_t closeError = 0;  // the close's error number; the size is valid either way
  FileStamp stamp;               // the file's as it was sized, with a size not -1
};
FileSize ProbeFileSize(files::Directory& directory, std::string_view name);
std::int32_t SizeOrStop(const FileSize& probe, std::string_view name);
// The probe on another thread than the Directory's: the exact spellings only.
FileSize ProbeFileSize(const files::ExactReads& reads, std::string_view name);

// ProbeFileSize's answer, found with the fewest calls: a status by name where it tells what the
// open would (OpenTold), else the open. For a pass that sizes every listed file and keeps what
// it saw of each, for the copy to compare with the file it opens.
FileSize ProbeListedFile(files::Directory& directory, std::string_view name);
// ProbeListedFile on another thread than the Directory's: the exact spellings only.
FileSize ProbeListedFile(const files::ExactReads& reads, std::string_view name);

}  // namespace dos
