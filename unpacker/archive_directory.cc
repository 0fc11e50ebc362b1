/*
 * Reads the archive through two independent caches and stops the run on damage in its directory.
 * OpenArchive comes first, as it sets the handle, name and size that the later checks and messages
 * use. Then the entry count is read, the directory's extent is compared with the file size, and
 * entries are decoded and checked one at a time. Read moves the shared reading position, while
 * MemberBytes takes its own offsets and leaves that position alone. The Archive methods hand
 * errors back to the caller; the directory checks end the run through Fail.
 */
#include "unpacker/archive_directory.h"

#include <algorithm>
#include <cinttypes>

#include "files/bare_name.h"
#include "files/safe_open.h"
#include "format/archive_damage.h"
#include "unpacker/messages.h"
#include "unpacker/unpack_run.h"

namespace unpacker {

// Serves the request from a 64 KiB window and refills it whenever the position lies outside. A
// request may straddle two windows: with 65536 bytes buffered from 0 and the position at 65530, 17
// bytes come as 6 from this window and 11 from the next.
host::SystemError Archive::Read(std::uint8_t* into, std::size_t count, std::size_t& got) {
  got = 0;
  while (got < count) {
    if (position < bufferStart || position >= bufferStart + bufferLength) {
      buffer.resize(64 * 1024);
      bufferStart = position;
      bufferLength = 0;
      const auto at = static_cast<std::int64_t>(position);
      if (const host::SystemError error =
              host::ReadAt(file, at, buffer.data(), buffer.size(), bufferLength))
        return error;
      // The end of the file is no error here: the caller learns of it only from `got` being less
      // than `count`.
      if (bufferLength == 0) return 0;
    }
    const std::size_t at = static_cast<std::size_t>(position - bufferStart);
    const std::size_t n = std::min(count - got, bufferLength - at);
    std::copy_n(buffer.data() + at, n, into + got);
    got += n;
    position += n;
  }
  return 0;
}

// A request is served from the block only when it lies wholly inside. With 262144 bytes held from
// 0, 100 bytes at 1000 need no read, but 100 at 262100 end at 262200, so the block is read anew
// from 262100. `count` must not exceed kMemberBlock, or `got` falls short before the end of the
// file.
host::SystemError Archive::MemberBytes(std::uint64_t start, std::size_t count,
                                       const std::uint8_t*& bytes, std::size_t& got) {
  got = 0;
  if (start < blockStart || start + count > blockStart + blockLength) {
    // Not filled when the block is made: only what is read into it costs memory.
    if (!block) block.reset(new std::uint8_t[kMemberBlock]);
    // Start and length are reset together before reading, so that after a failure part-way they
    // describe just the bytes that did arrive.
    blockStart = start;
    blockLength = 0;
    // One read may give less than was asked for, so reading goes on until the block is full or the
    // file ends.
    while (blockLength < kMemberBlock) {
      std::size_t n = 0;
      if (const host::SystemError error =
              host::ReadAt(file, static_cast<std::int64_t>(start + blockLength),
                           block.get() + blockLength, kMemberBlock - blockLength, n))
        return error;
      if (n == 0) break;  // the end of the file
      blockLength += n;
    }
  }
  bytes = block.get() + (start - blockStart);
  got = static_cast<std::size_t>(std::min<std::uint64_t>(count, blockStart + blockLength - start));
  return 0;
}

// Harmless when repeated, since the handle is reset to kNoFile.
void Archive::Close() {
  if (file != host::kNoFile) host::CloseQuietly(file);
  file = host::kNoFile;
}

bool OpenArchive(Output& out, files::Directory& directory, Archive& archive,
                 files::Identity& identity, std::string& why) {
  // Never blocking, so that a FIFO under the archive's name cannot hang the run.
  const files::Opened opened =
      files::OpenRegular(directory, std::string(format::kArchiveName), host::kRead);
  // Set before the outcome is looked at, because the failure message below already names the
  // archive.
  archive.name = opened.spelling.str();
  // The archive may well be there: a run without a free handle says so instead of its usage.
  if (opened.error == host::kErrorTooMany)
    Fail(out, kExitNotWritten,
         "cannot open %s: %s; nothing was unpacked\n"
         "close files or raise the open-file limit (ulimit -n) and run again",
         archive.name.c_str(), host::Describe(opened.error).c_str());
  if (opened.error != 0 || !opened.regular) {
    // The failed open does not tell a missing file from a directory or an unreadable one, so the
    // name is looked up again to choose the message.
    const files::Found found = files::Look(directory, std::string(format::kArchiveName), true);
    if (!found.exists())
      why =
          "there is no Kavlen2.dat in this directory; nothing was touched\n"
          "copy the game's archive here";
    else if (found.status.kind == host::FileKind::kDirectory)
      why = Format("%s here is a directory, not the archive\nnothing was touched",
                   Shown(found.spelling).c_str());
    else if (found.status.kind != host::FileKind::kRegular)
      why =
          Format("%s here is no ordinary file; nothing was touched", Shown(found.spelling).c_str());
    else
      why = Joined(Shown(found.spelling) + " cannot be read", host::Describe(opened.error)) +
            "\nnothing was touched";
    return false;
  }
  // A regular file's reads never wait anyway: the mode only reads cleaner back.
  host::IgnoreError(host::EndNonBlocking(opened.file));
  identity = files::Identity::Of(opened.status);
  archive.size = static_cast<std::uint64_t>(opened.status.size);
  archive.file = opened.file;
  return true;
}

std::int32_t ReadEntryCount(Output& out, Archive& archive) {
  // The size is tested first, so a short read further down means the file ended before the size
  // noted at opening.
  if (format::CountDamage(archive.size) != format::Damage::kNone)
    Fail(out, kExitDamaged,
         "%s is damaged: it holds %" PRIu64
         " bytes, too few for its entry count\nnothing was unpacked",
         archive.name.c_str(), archive.size);
  std::uint8_t countBytes[format::kCountSize];
  std::size_t got = 0;
  const host::SystemError error = archive.Read(countBytes, sizeof countBytes, got);
  if (error != 0 || got != sizeof countBytes)
    Fail(out, kExitDamaged, "%s\nnothing was unpacked",
         Joined("cannot read the entry count of " + archive.name,
                error != 0 ? host::Describe(error) : "the file ended early")
             .c_str());
  return format::EntryCount(format::GetLe32(countBytes));
}

// Compares sizes only and reads nothing, so an absurd count is refused before the first entry is
// read.
void CheckDirectoryFits(Output& out, const Archive& archive, std::int32_t count) {
  if (format::DirectoryDamage(archive.size, count) != format::Damage::kNone)
    Fail(out, kExitDamaged,
         "%s is damaged: its directory of %" PRId32 " entries\nneeds %" PRIu64
         " bytes, the file holds %" PRIu64 "; nothing was unpacked",
         archive.name.c_str(), count, format::EntryPosition(static_cast<std::uint64_t>(count)),
         archive.size);
}

void ReadDirectoryEntry(Output& out, Archive& archive, format::DirectoryEntry& entry) {
  format::EntryBytes bytes;
  std::size_t got = 0;
  const host::SystemError error = archive.Read(bytes.data(), bytes.size(), got);
  if (error != 0 || got != bytes.size())
    Fail(out, kExitDamaged, "%s",
         Joined("cannot read the directory of " + archive.name,
                error != 0 ? host::Describe(error) : "the file ended early")
             .c_str());
  entry = format::DecodeEntry(bytes);
}

void CheckEntry(Output& out, const Archive& archive, std::int32_t index,
                const format::DirectoryEntry& entry) {
  const char* name = archive.name.c_str();
  // The cases have no break because Fail does not return; if it did, one kind of damage would run
  // on into the next message.
  switch (format::EntryDamage(archive.size, entry)) {
    case format::Damage::kOffsetTooLarge:
      Fail(out, kExitDamaged,
           "%s is damaged: entry %" PRId32 " has the offset %08" PRIX32
           "\nthat is 2^31 or more; nothing was unpacked",
           name, index, entry.offset);
    case format::Damage::kOffsetPastEnd:
      Fail(out, kExitDamaged,
           "%s is damaged: entry %" PRId32 " has the offset %06" PRIX32
           "\npast the end of the file (%" PRIu64 " bytes); nothing was unpacked",
           name, index, entry.offset, archive.size);
    case format::Damage::kNameUnterminated:
      Fail(out, kExitDamaged,
           "%s is damaged: the name of entry %" PRId32 " holds no zero byte\nnothing was unpacked",
           name, index);
    default:
      return;
  }
}

}  // namespace unpacker
