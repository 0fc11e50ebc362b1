#include "files/safe_open.h"

#include "files/bare_name.h"

namespace files {

Opened OpenRegular(const std::string& name, unsigned flags) {
  Opened out;
  host::FileHandle file = host::kNoFile;
  out.error = WithCaseRule(name, out.spelling, [&](const std::string& spelling) {
    return host::Open(spelling, flags | host::kNonBlocking, file);
  });
  if (out.error != 0) return out;
  out.error = host::StatusOf(file, out.status);
  out.regular = out.error == 0 && out.status.kind == host::FileKind::kRegular;
  if (!out.regular) {
    host::Close(file);
    return out;
  }
  out.file = file;
  return out;
}

}  // namespace files
