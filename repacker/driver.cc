#include "repacker/driver.h"

#include <new>
#include <string>

#include "dos/error_numbers.h"
#include "dos/error_stop.h"
#include "files/archive_recovery.h"
#include "files/run_lock.h"
#include "host/memory_reserve.h"
#include "repacker/archive_assembly.h"
#include "repacker/directory_building.h"
#include "repacker/list_checks.h"
#include "repacker/progress_screen.h"
#include "repacker/repack_run.h"
#include "repacker/stop_words.h"
#include "screen/console.h"
#include "screen/toolkit.h"

namespace repacker {
namespace {

using enum dos::StopAction;

constexpr char kTitle[] = "KAVLEN II KAVLEN2.DAT RE-PACKER.";
constexpr char kYear[] = "2001";

constexpr dos::ErrorPlace kDirectoryInUse{0x0001, 0x0046, kInUse};
constexpr dos::ErrorPlace kArchiveRecovery{0x0001, 0x004B, kReplace, kArchiveFile};
// Where a step found no memory for what it needs, as DOS answered an allocation it could not
// give (dos::kNotEnoughMemory).
constexpr dos::ErrorPlace kNoMemoryStart{0x0001, 0x003A, kMemory};
constexpr dos::ErrorPlace kNoMemoryRecovery{0x0001, 0x0044, kMemory};
constexpr dos::ErrorPlace kNoMemoryChecks{0x0001, 0x004F, kMemory};
constexpr dos::ErrorPlace kNoMemoryHeader{0x0001, 0x0054, kMemory};
constexpr dos::ErrorPlace kNoMemoryAdjust{0x0001, 0x0059, kMemory};
constexpr dos::ErrorPlace kNoMemoryDat{0x0001, 0x005E, kMemory};

// Runs a step; memory it cannot have stops the run like any failed operation, at the step's
// place: the old archive stays.
template <typename Step>
void RunStep(const Step& step, dos::ErrorPlace place) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    dos::RunError(dos::kNotEnoughMemory, place);
  }
}

// An archive that a cut-off replace left under a work name goes back in place before anything
// else; a complete one that cannot is no leftover, so the run stops there. Said on standard
// error once the screen is done.
void RecoverArchive(RepackRun& run) {
  const files::Recovery recovery = files::RecoverArchive(run.directory);
  for (const std::string& line : files::RecoveryLines(recovery)) run.out.Say(line);
  run.recoveryFailed = recovery.outcome == files::Recovery::Outcome::kFailed;
  if (run.recoveryFailed) dos::RunError(dos::DosError(recovery.error), kArchiveRecovery);
}

}  // namespace

int RunRepacker() {
  if (!host::KeepMemoryReserve()) {
    dos::WriteRuntimeError(dos::kNotEnoughMemory, kNoMemoryStart);
    return dos::kNotEnoughMemory;
  }
  // Held for the whole run, until the last handle is closed on the way out.
  files::RunLock lock;
  RepackRun run;
  run.out.StartScreen();
  try {
    RunStep(
        [] {
          screen::ConsoleStartup();
          screen::ToolkitStartup();
          ShowTitle(kTitle, kDate, kVersion, kYear, true);
        },
        kNoMemoryStart);
    // Another run at work in the directory holds it, as DOS answered for a file in use.
    if (!lock.Take()) dos::RunError(dos::kAccessDenied, kDirectoryInUse);
    RunStep([&run] { RecoverArchive(run); }, kNoMemoryRecovery);
    RunStep([&run] { CheckListPresent(run); }, kNoMemoryChecks);
    RunStep([&run] { CheckListIntegrity(run); }, kNoMemoryChecks);
    RunStep([&run] { CreateHeader(run); }, kNoMemoryHeader);
    RunStep([&run] { AdjustHeader(run); }, kNoMemoryAdjust);
    RunStep([&run] { CreateDatFile(run); }, kNoMemoryDat);
    return run.out.EndDone() ? kExitDone : kExitOutputLost;
  } catch (const dos::ProgramExit& exit) {
    // The handles are closed and the new archive the run made goes, on a full disk its
    // temporary file too (RepackRun::EndStopped). The screen is out: the plain words come after
    // it.
    run.EndStopped(exit.code == dos::kDiskFull);
    run.out.EndStopped(StopText(exit, run));
    return exit.code;
  } catch (...) {
    // An exception that ends the program still leaves the terminal as it was found.
    run.out.EndScreen();
    throw;
  }
}

}  // namespace repacker
