#include "files/bare_name.h"

#include "format/cp437.h"

namespace files {

std::string HostName(const std::string& name) { return format::NameToUtf8(name); }

std::string PcName(const std::string& hostName) {
  std::string name = hostName;
  format::NameFromUtf8(hostName, name);
  return name;
}

bool StoredBytesMayName(const std::string& name) {
  std::string other;
  return !format::NameFromUtf8(name, other);
}

Found Look(const std::string& name, bool followLinks, bool storedBytes) {
  Found found;
  found.error = WithCaseRule(
      name, found.spelling,
      [&](const std::string& spelling) {
        return host::StatusOfName(spelling, followLinks, found.status);
      },
      storedBytes);
  return found;
}

}  // namespace files
