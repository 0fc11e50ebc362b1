// What both programs settle before they touch a file: standard streams that cannot land in a
// user's file, and signals that cannot abandon a run halfway. A host twin:
// process_guard_posix.cc, process_guard_windows.cc.
#pragma once

namespace host {

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later is taken for standard output. Ignores SIGHUP (a closed terminal lets the run go on
// to its end; output that can no longer be written is dropped), SIGPIPE (a reader that went away
// cannot hide the exit code) and SIGXFSZ (a file-size limit makes the write fail, and the
// failure is reported, instead of killing the program).
void GuardProcess();

// The limit on the size of a file this process writes (ulimit -f), in bytes; -1 when there is
// none (always on Windows).
long long FileSizeLimit();

}  // namespace host
