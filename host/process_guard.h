// What both programs settle before they touch a file: standard streams that cannot land in a
// user's file, and signals that cannot abandon a run halfway. A host twin:
// process_guard_posix.cc, process_guard_windows.cc.
#pragma once

namespace host {

// The first call of a program: SIGINT, SIGTERM, SIGQUIT and SIGHUP are held back (blocked)
// until ReleaseSignals, so that one that comes before the program's handlers and ignores stand
// waits for them instead of ending the run by its default action. Nothing on Windows, where the
// console's control handler is set at once instead.
void HoldSignals();

// Once the handlers and ignores stand: the signals HoldSignals held are let in, and one that
// came meanwhile is taken now, by its handler. Also those the program was started with blocked.
void ReleaseSignals();

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no file the program
// opens later is taken for standard output. Ignores SIGHUP, unless the program has a handler for
// it already (a closed terminal lets the run go on to its end; output that can no longer be
// written is dropped), SIGPIPE (a reader that went away cannot hide the exit code) and SIGXFSZ
// (a file-size limit makes the write fail, and the failure is reported, instead of killing the
// program).
void GuardProcess();

// The limit on the size of a file this process writes (ulimit -f), in bytes; -1 when there is
// none (always on Windows).
long long FileSizeLimit();

}  // namespace host
