#include "files/safe_open.h"

#include "files/bare_name.h"

namespace files {

Opened OpenRegular(std::string_view name, unsigned flags) {
  Opened out;
  host::FileHandle file = host::kNoFile;
  // What is opened for writing is never written through a link: the link itself is refused.
  const unsigned mode = (flags & host::kWrite) != 0 ? flags | host::kNoFollow : flags;
  out.error = WithCaseRule(name, out.spelling, [&](const char* spelling) {
    return host::Open(spelling, mode | host::kNonBlocking, file);
  });
  if (out.error != 0) return out;
  out.error = host::StatusOf(file, out.status);
  out.regular = out.error == 0 && out.status.kind == host::FileKind::kRegular;
  if (!out.regular) {
    host::CloseQuietly(file);
    return out;
  }
  out.file = file;
  return out;
}

}  // namespace files
