#include "files/bare_name.h"

#include "format/cp437.h"

namespace files {

std::string HostName(const std::string& name) { return format::NameToUtf8(name); }

std::string PcName(const std::string& hostName) {
  std::string name = hostName;
  format::NameFromUtf8(hostName, name);
  return name;
}

Found Look(const std::string& name, bool followLinks) {
  Found found;
  found.error = WithCaseRule(name, found.spelling, [&](const std::string& spelling) {
    return host::StatusOfName(spelling, followLinks, found.status);
  });
  return found;
}

}  // namespace files
