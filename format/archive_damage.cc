/*
 * Judges an archive by arithmetic on its size, count and entries, reading nothing itself.
 */
#include "format/archive_damage.h"

namespace format {

Damage CountDamage(std::uint64_t size) {
  return size < kCountSize ? Damage::kNoCount : Damage::kNone;
}

Damage DirectoryDamage(std::uint64_t size, std::int32_t count) {
  // A count of 3 needs 4 + 17 * 3 = 55 bytes; exactly 55 passes.
  return EntryPosition(EntriesToRead(count)) > size ? Damage::kDirectoryPastEnd : Damage::kNone;
}

Damage EntryDamage(std::uint64_t size, const DirectoryEntry& entry) {
  if (entry.offset >= 0x80000000u) return Damage::kOffsetTooLarge;
  if (entry.offset > size) return Damage::kOffsetPastEnd;
  if (!NameIsTerminated(entry)) return Damage::kNameUnterminated;
  return Damage::kNone;
}

}  // namespace format
