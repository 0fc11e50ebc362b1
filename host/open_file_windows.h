// What a FileHandle is to the Windows twins alone: their record of an open HANDLE and, for a
// file on a disk, the position its reads and writes go at. That position is the program's, not
// the handle's: every read and write names its offset (OVERLAPPED), so that a read at a position
// and the reads that go on from the position can share a handle across threads without a lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <limits>
#include <new>

#include "host/files.h"

namespace host {

struct OpenFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool seeks = false;  // a file on a disk; anything else (a pipe, a device) goes as its handle
  std::int64_t position = 0;  // where the next Read or Write goes when `seeks`
};

inline OpenFile& Opened(FileHandle file) { return *reinterpret_cast<OpenFile*>(file); }
inline HANDLE Handle(FileHandle file) { return Opened(file).handle; }

// The record `h` is given as a FileHandle; `h` closed when there is no memory for one.
inline SystemError Record(HANDLE h, FileHandle& file) {
  OpenFile* open = new (std::nothrow) OpenFile;
  if (open == nullptr) {
    CloseHandle(h);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  open->handle = h;
  open->seeks = GetFileType(h) == FILE_TYPE_DISK;
  file = reinterpret_cast<FileHandle>(open);
  return 0;
}

// The record's position `offset` bytes from `base`, refused as the host's own seek refuses it:
// before the start of the file, or past what a position can hold.
inline SystemError MoveTo(OpenFile& open, std::int64_t base, std::int64_t offset,
                          std::int64_t& position) {
  if (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset)
    return ERROR_INVALID_PARAMETER;
  if (base + offset < 0) return ERROR_NEGATIVE_SEEK;
  position = open.position = base + offset;
  return 0;
}

inline OVERLAPPED At(std::int64_t position) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(position & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(position >> 32);
  return at;
}

}  // namespace host
