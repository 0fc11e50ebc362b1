// The error stop: "Runtime error NNN at SSSS:OOOO." and CR LF on standard output after the
// display's last frame (or picture), and NNN as the exit code. A stop throws ProgramExit, which
// `main` turns into the exit, so that whole runs can be tested in-process; nothing is removed
// here. Before any stop every live StopHook runs, so that no call site puts anything out by hand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dos {

// What a stop was doing when it came: the plain words of a stop are made of it and its file.
enum class StopAction : std::uint8_t {
  kNone,    // a stop with no file operation behind it
  kOpen,    // opening a file that is there
  kCreate,  // creating a file
  kRead,
  kWrite,
  kCopy,  // copying a listed file into the new archive: its read or the archive's write
  kSeek,
  kClose,
  kDelete,   // removing a file, or a work file's leftovers
  kReplace,  // putting the new archive in place of the old one
  kFlush,    // flushing a file or its directory to the disk
  kCount,    // a count or a sum left its range (215)
  kMemory,   // no memory for what the run needs (8)
  kChanged,  // a listed file, or the list, changed since it was checked
  kInUse,    // another run holds the directory
  kMissing,  // the list, or files it names, are not there
  kBreak,    // Ctrl-C (255)
};

// The step of putting the new archive in place that a stop came in (files::PutInPlace's, then
// the run's removal of its temporary file): it tells which archive stands under the archive's
// name as the run ends.
enum class ReplaceStep : std::uint8_t {
  kNone,            // no step of the replace
  kFlush,           // the new archive flushed under its work name, before the rename
  kBackUp,          // the old archive moved to its backup name (FAT)
  kRename,          // the new archive renamed over the old one
  kFlushMoved,      // the renamed archive flushed again
  kFlushDirectory,  // the directory's entries flushed
  kRemoveBackup,    // the old archive's backup removed (FAT)
  kClose,           // the new archive closed
  kRemoveTemp,      // the temporary file removed, the new archive in place
};

// Whether the new archive is under the archive's name once a stop came in `step`: every step
// after the rename.
constexpr bool NewArchiveInPlace(ReplaceStep step) {
  switch (step) {
    case ReplaceStep::kNone:
    case ReplaceStep::kFlush:
    case ReplaceStep::kBackUp:
    case ReplaceStep::kRename:
      return false;
    case ReplaceStep::kFlushMoved:
    case ReplaceStep::kFlushDirectory:
    case ReplaceStep::kRemoveBackup:
    case ReplaceStep::kClose:
    case ReplaceStep::kRemoveTemp:
      return true;
  }
  return false;
}

// A call site's own fixed identifier, shown as SSSS:OOOO, and what it does to which file: `file`
// is the file's fixed name, or nullptr where the site names it as it stops (a listed file);
// `step`, the step of the replace it belongs to.
struct ErrorPlace {
  std::uint16_t segment;
  std::uint16_t offset;
  StopAction action = StopAction::kNone;
  const char* file = nullptr;
  ReplaceStep step = ReplaceStep::kNone;
};

// Why a run stopped, beside its number and place: what failed, on which file, in which step of
// the replace.
struct StopCause {
  StopAction action = StopAction::kNone;
  std::string file;  // as the list or the program names it; empty when there is none
  ReplaceStep step = ReplaceStep::kNone;
};

// What a stop throws. `code` is the exit code: the error number, or the program's own code
// (EndProgram). `place` is zero for a stop without its line.
struct ProgramExit {
  int code;
  ErrorPlace place{};
  StopCause cause{};
};

std::string RuntimeErrorLine(std::uint16_t number, ErrorPlace place);

// The stop at `place`; `file` names the file where the place does not.
[[noreturn]] void RunError(std::uint16_t number, ErrorPlace place, std::string_view file = {});

// The stop's line alone, with nothing drawn before it and nothing thrown: for a program that
// cannot even start (no memory left for it), which then ends with `number` itself.
void WriteRuntimeError(std::uint16_t number, ErrorPlace place);

// Ends the program with `code` after the hooks, `screenText` put on the screen before the last
// frame; no line on standard output.
[[noreturn]] void EndProgram(int code, StopCause cause = {},
                             const std::function<void()>& screenText = {});

// Stops when `error` is not 0: the test every file operation gets right after it.
inline void Check(std::uint16_t error, ErrorPlace place, std::string_view file = {}) {
  if (error != 0) RunError(error, place, file);
}

// Runs `run` before any stop for as long as it lives; made and ended on the thread that stops.
// Live hooks run newest first in their turn: those that put out gathered writes, then the stop's
// own text on the screen (the "^C" of a break), then those that show the screen (the display's
// last frame). Each runs once in a stop: a hook that itself stops (a full disk under gathered
// writes) makes that the stop, and the hooks after it still run, once.
class StopHook {
 public:
  enum class Turn : std::uint8_t { kPutOut, kScreen };
  explicit StopHook(std::function<void()> run, Turn turn = Turn::kPutOut);
  ~StopHook();
  StopHook(const StopHook&) = delete;
  StopHook& operator=(const StopHook&) = delete;

 private:
  friend void RunStopHooks(const std::function<void()>& screenText);
  std::function<void()> run_;
  Turn turn_;
  StopHook* below_;  // the hook made before this one
  bool ran_ = false;
};

// Runs the live hooks as a stop does, with `screenText` between the two turns; every stop calls
// it itself.
void RunStopHooks(const std::function<void()>& screenText = {});

}  // namespace dos
