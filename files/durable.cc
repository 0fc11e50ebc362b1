/*
 * Splits a commit's flushing between each file's close and the commit's end, by one host constant.
 */
#include "files/durable.h"

namespace files {

host::SystemError SettleBeforeClose(host::FileHandle file) {
  return host::kFlushesWholeFileSystem ? 0 : host::Flush(file);
}

host::SystemError SettleAll(host::FileHandle file) { return host::FlushFileSystem(file); }

}  // namespace files
