/*
 * Converts names between the PC's bytes and the host's UTF-8, and finds the entry a name stands
 * for. Look hands a status query to WithCaseRule, which tries spellings held in a HostSpelling.
 * There Room picks the buffer before the bytes are written and End closes it after.
 */
#include "files/bare_name.h"

#include "format/cp437.h"

namespace files {

std::string HostName(const std::string& name) { return format::NameToUtf8(name); }

std::string PcName(const std::string& hostName) {
  std::string name = hostName;
  format::NameFromUtf8(hostName, name);
  return name;
}

bool HostSpelling::SpellPcName(std::string_view name) {
  bool ascii = false;
  End(format::NameToUtf8(name, Room(name.size() * format::kUtf8PerCode), ascii));
  return ascii;
}

void HostSpelling::Assign(std::string_view hostName) {
  End(hostName.copy(Room(hostName.size()), hostName.size()));
}

char* HostSpelling::Room(std::size_t size) {
  // The zero byte needs a place too: 47 bytes still fit the 48 of inline_, 48 go to the heap.
  onHeap_ = size >= sizeof inline_;
  if (!onHeap_) return inline_;
  heap_.resize(size);
  return heap_.data();
}

void HostSpelling::End(std::size_t size) {
  size_ = size;
  if (onHeap_)
    heap_.resize(size);
  else
    inline_[size] = '\0';
}

bool StoredBytesMayName(const std::string& name) {
  std::string other;
  return !format::NameFromUtf8(name, other);
}

Found Look(Directory& directory, std::string_view name, bool followLinks, bool storedBytes) {
  Found found;
  HostSpelling used;
  found.error = WithCaseRule(
      directory, name, used,
      [&](const char* spelling) { return host::StatusOfName(spelling, followLinks, found.status); },
      storedBytes);
  found.spelling = used.str();
  return found;
}

}  // namespace files
