/*
 * Answers whether a DOS directory search would find an entry for a name, by asking the host's file
 * system. A plain name is looked up once under the case rule; a wildcard in the last part lists
 * its folder until an entry is admitted. Both ways end in 0 or a DOS error number, and EntryFound
 * counts just 0 as found, so a bad path and a search without a match look the same to its caller.
 */
#include "tests/support/entry_search.h"

#include "dos/error_numbers.h"
#include "dos/file_services.h"
#include "files/bare_name.h"
#include "format/name_rules.h"

namespace testing_support {
namespace {

constexpr std::uint16_t kNoMoreFiles = 18;
constexpr std::size_t kSearchNameLimit = 79;
// Has the hidden, system, volume and directory bits set, so no entry is refused for its
// attributes.
constexpr std::uint8_t kEveryEntry = 0x3F;

// Find-first: whether any entry admitted by `mask` matches `pattern`, whose last part may hold
// the wildcards '*' and '?' (matched without regard to case). 18 (no more files) when none does.
std::uint16_t FindFirst(files::Directory& directory, const std::string& given, std::uint8_t mask,
                        std::string& found) {
  // The name ends at its first zero byte, as a DOS string does; without one it is kept whole.
  const std::string pattern = given.substr(0, given.find('\0'));
  found.clear();
  auto admitted = [mask](std::uint8_t attributes) {
    // Ordinary files always match; the others only when the mask asks for them.
    const std::uint8_t special = attributes & (dos::kHiddenAttribute | dos::kSystemAttribute |
                                               dos::kVolumeAttribute | dos::kDirectoryAttribute);
    // Any special bit the mask lacks refuses the entry: a directory (0x10) fails with mask 0.
    return (special & ~mask) == 0;
  };
  host::FileStatus st;
  if (!format::Breaks(pattern, format::NameClass::kWildcard)) {
    files::HostSpelling spelling;
    // Fills st, which the attribute check after the lookup reads.
    const auto status = [&](const char* n) { return host::StatusOfName(n, true, st); };
    if (const host::SystemError error = files::WithCaseRule(directory, pattern, spelling, status))
      return dos::DosError(error);
    if (!admitted(st.attributes)) return kNoMoreFiles;
    found = spelling.str();
    return 0;
  }
  const std::size_t slash = pattern.rfind('/');
  // The folder keeps its slash so that a name can be appended: "A/B*" gives "A/" and "B*".
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (format::Breaks(folder, format::NameClass::kWildcard)) return dos::kPathNotFound;
  std::uint16_t result = kNoMoreFiles;
  const host::SystemError error = host::ListMatching(folder, last, [&](const std::string& name) {
    const std::string path = slash == std::string::npos ? name : folder + name;
    // Returning true goes on to the next name, so an entry whose status cannot be read is passed
    // over.
    if (host::StatusOfName(path, true, st) != 0 || !admitted(st.attributes)) return true;
    found = path;
    result = 0;
    return false;
  });
  return error != 0 ? static_cast<std::uint16_t>(dos::kPathNotFound) : result;
}

}  // namespace

bool EntryFound(files::Directory& directory, const std::string& name) {
  std::string found;
  return FindFirst(directory, name.substr(0, kSearchNameLimit), kEveryEntry, found) == 0;
}

}  // namespace testing_support
