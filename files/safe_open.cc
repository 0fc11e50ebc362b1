#include "files/safe_open.h"

#include "files/bare_name.h"

namespace files {
namespace {

// `out` after its open (`out.error`, `file`): kept only where it is a regular file.
void Keep(Opened& out, host::FileHandle file) {
  if (out.error != 0) return;
  out.error = host::StatusOf(file, out.status);
  out.regular = out.error == 0 && out.status.kind == host::FileKind::kRegular;
  if (!out.regular) {
    host::CloseQuietly(file);
    return;
  }
  out.file = file;
}

}  // namespace

Opened OpenRegular(Directory& directory, std::string_view name, unsigned flags) {
  Opened out;
  host::FileHandle file = host::kNoFile;
  // What is opened for writing is never written through a link: the link itself is refused.
  const unsigned mode = (flags & host::kWrite) != 0 ? flags | host::kNoFollow : flags;
  out.error = WithCaseRule(directory, name, out.spelling, [&](const char* spelling) {
    return directory.Open(spelling, mode | host::kNonBlocking, file);
  });
  Keep(out, file);
  return out;
}

Opened ExactReads::OpenForReading(std::string_view name, bool noFollow) const {
  Opened out;
  host::FileHandle file = host::kNoFile;
  const unsigned mode = host::kRead | host::kNonBlocking | (noFollow ? host::kNoFollow : 0u);
  out.error = WithExactSpelling(
      name, out.spelling, [&](const char* spelling) { return host::Open(spelling, mode, file); });
  Keep(out, file);
  return out;
}

host::SystemError ExactReads::OpenForReadingAlone(std::string_view name,
                                                  host::FileHandle& file) const {
  HostSpelling spelling;
  return WithExactSpelling(name, spelling, [&](const char* spelt) {
    return host::Open(spelt, host::kRead | host::kNoFollow | host::kNonBlocking, file);
  });
}

}  // namespace files
