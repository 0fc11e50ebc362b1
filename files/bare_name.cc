#include "files/bare_name.h"

namespace files {

Found Look(const std::string& name, bool followLinks) {
  Found found;
  found.error = WithCaseRule(name, found.spelling, [&](const std::string& spelling) {
    return host::StatusOfName(spelling, followLinks, found.status);
  });
  return found;
}

}  // namespace files
