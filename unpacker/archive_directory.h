// Reading the archive's directory: the entry count and the entries, front to back, each checked
// for damage before anything is created.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/directory.h"
#include "files/safe_create.h"
#include "format/archive_format.h"
#include "host/files.h"
#include "unpacker/messages.h"

namespace unpacker {

// The archive, read front to back through one buffer; the member copies read at their own
// offsets and leave this reading position alone.
struct Archive {
  host::FileHandle file = host::kNoFile;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t position = 0;  // of the next byte Read gives
  std::vector<std::uint8_t> buffer;
  std::uint64_t bufferStart = 0;
  std::size_t bufferLength = 0;

  // The members' bytes, read in blocks for the small members' writes, apart from the above.
  std::unique_ptr<std::uint8_t[]> block;
  std::uint64_t blockStart = 0;
  std::size_t blockLength = 0;

  // Whether the next `count` bytes from the reading position are in the buffer already, so that
  // Read takes them without a call that could fail.
  bool Holds(std::size_t count) const {
    return position >= bufferStart && position + count <= bufferStart + bufferLength;
  }
  // Up to `count` bytes from the reading position; fewer only at the end of the file.
  host::SystemError Read(std::uint8_t* into, std::size_t count, std::size_t& got);
  // The `count` bytes from `start` (fewer only at the end of the file) at `bytes`, valid until
  // the next call: a block of kMemberBlock bytes is read from `start` when they are not all in
  // the one read before, so one read serves the small members that follow each other.
  static constexpr std::size_t kMemberBlock = 256u << 10;
  host::SystemError MemberBytes(std::uint64_t start, std::size_t count, const std::uint8_t*& bytes,
                                std::size_t& got);
  void Close();
};

// Opens "Kavlen2.dat" by the case rule: false when there is no regular file to read, `why` then
// saying what is there instead, in plain words. `identity` receives the archive's, which nothing
// the run writes may share. No free handle ends the run (kExitNotWritten): the archive may well
// be there.
bool OpenArchive(Output& out, files::Directory& directory, Archive& archive,
                 files::Identity& identity, std::string& why);

// The entry count; a file too short for it ends the run (kExitDamaged).
std::int32_t ReadEntryCount(Output& out, Archive& archive);

// Ends the run when the directory of `count` entries would not fit in the file.
void CheckDirectoryFits(Output& out, const Archive& archive, std::int32_t count);

// Reads the next 17 bytes of the archive into `entry`; the caller positions the reading.
void ReadDirectoryEntry(Output& out, Archive& archive, format::DirectoryEntry& entry);

// Ends the run on the damage found in an entry: checked before anything is created.
void CheckEntry(Output& out, const Archive& archive, std::int32_t index,
                const format::DirectoryEntry& entry);

}  // namespace unpacker
