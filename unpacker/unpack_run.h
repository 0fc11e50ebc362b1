// The unpacker's run: lists the directory of "Kavlen2.dat" in the current directory, writes
// every member into a file of its own and the list "filelst.txt".
#pragma once

namespace unpacker {

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNoArchive = 1;   // usage text printed
inline constexpr int kExitArguments = 2;   // usage text printed
inline constexpr int kExitNotWritten = 3;  // a member or the list was not written, or refused
inline constexpr int kExitDamaged = 4;     // nothing was created

// Writes to standard output and standard error; works in the current directory. A break
// (host::WatchStopSignals) ends it between two entries: the listing so far is put out, the new
// list's work file removed, standard error says what was kept. `brokenBy`, when given, receives
// the signal that broke the run off, or 0: the program then ends by it.
int RunUnpacker(int argc, char** argv, int* brokenBy = nullptr);

}  // namespace unpacker
