#include "unpacker/unpack_run.h"

#include <cinttypes>
#include <cstdint>
#include <new>

#include "files/archive_recovery.h"
#include "files/directory.h"
#include "files/run_lock.h"
#include "format/archive_format.h"
#include "format/list_reader.h"
#include "format/name_rules.h"
#include "host/memory_reserve.h"
#include "host/stop_signals.h"
#include "host/streams.h"
#include "unpacker/archive_directory.h"
#include "unpacker/list_writing.h"
#include "unpacker/listing.h"
#include "unpacker/member_writeback.h"
#include "unpacker/member_writer.h"
#include "unpacker/member_writing.h"
#include "unpacker/messages.h"
#include "unpacker/usage.h"

namespace unpacker {
namespace {

// How far the run got, for what a break leaves behind.
struct Progress {
  bool listBegun = false;
  std::int64_t written = 0;  // members handled, refused ones too
  std::int64_t members = 0;
};

void SayWhatABreakKept(Output& out, int signal, const Progress& progress) {
  const char* name = host::StopSignalName(signal);
  if (!progress.listBegun) {
    Complain(out, "broken off by %s before any member was written\nnothing was changed", name);
    return;
  }
  Complain(out,
           "broken off by %s after %" PRId64 " of %" PRId64
           " members, kept whole\n"
           "%s was not written, so no short archive can be built from it\n"
           "run the unpacker again for all members and the list",
           name, progress.written, progress.members, format::kListName.data());
}

// The extraction pass: entries i and i + 1 are read back to back from the directory, member i
// being the bytes between their offsets. Every name goes into the list that the list can hold.
// Where it gains, a member whose file can be made fresh is written by the writer thread while
// the pass goes on; every other member, and every message, waits until the members before it
// are written, so that each is said at its member and a member after a failure is never
// touched. A progress mark stands for a member handled.
int WriteMembers(Output& out, Archive& archive, std::int32_t count, RunFiles& runFiles,
                 ListWriter& list, Progress& progress) {
  int exitCode = kExitDone;
  archive.position = format::kCountSize;
  format::DirectoryEntry entry, next;
  if (count > 1) ReadDirectoryEntry(out, archive, next);
  const std::int64_t members = static_cast<std::int64_t>(count) - 1;  // the smallest count too
  progress.members = members > 0 ? members : 0;
  const files::CreateRule rule = runFiles.Rule();
  // Ends, waiting for the file system, before the list is flushed and put in place.
  MemberWriteback writeback(archive.file);
  // Ends before the writeback, whose Begin it calls.
  MemberWriter writer(runFiles.directory, archive, writeback);
  std::int64_t dotted = 0;
  std::int64_t skipped = 0;  // members before the pass's that were refused, not written
  const auto dotsTo = [&](std::int64_t handled) {
    for (; dotted < handled; ++dotted) out.Dot();
  };
  // Every member before `i` written; a failure of the writer's is said here, at its member.
  const auto settle = [&](std::int64_t i) {
    MemberWriter::Failure failure;
    if (!writer.Settle(failure)) {
      dotsTo(failure.index + 1);
      FailWrite(out, failure.index, failure.spelling, failure.write, failure.left,
                failure.index - skipped);
    }
    dotsTo(i);
    progress.written = i;
  };
  std::int64_t at = 0;  // the member the pass is at
  try {
    for (std::int32_t i = 0; i < members; at = ++i) {
      StopOnBreak();
      entry = next;
      // A directory read that fails ends the run at this member, the ones before it whole.
      if (!archive.Holds(format::kEntrySize)) settle(i);
      ReadDirectoryEntry(out, archive, next);
      const std::string name = format::EntryName(entry);
      const bool listable = !format::Breaks(name, format::NameClass::kListBreak);
      if (listable) list.Put(name);
      const std::uint64_t length =
          next.offset > entry.offset ? static_cast<std::uint64_t>(next.offset - entry.offset) : 0;
      files::Created fresh;
      if (listable && writer.Ahead() && CreateFreshMember(runFiles.directory, name, rule, fresh)) {
        if (!writer.Hand(i, fresh.file, fresh.spelling, entry.offset, next.offset)) settle(i);
        writeback.Written(length);
        dotsTo(writer.Done());
        continue;
      }
      settle(i);
      out.Dot();
      ++dotted;
      if (!listable) {
        Complain(out,
                 "entry %" PRId32
                 " \"%s\" was neither listed nor written\nthe list cannot "
                 "hold a carriage return or a code 26",
                 i, Shown(name).c_str());
        exitCode = kExitNotWritten;
        ++skipped;
      } else if (const MemberOutcome outcome = WriteMember(out, archive, i, entry, next.offset,
                                                           rule, runFiles, writeback, i - skipped);
                 outcome != MemberOutcome::kWritten) {
        exitCode = kExitNotWritten;
        ++skipped;
        list.Withhold(outcome);
      } else {
        writeback.Written(length);
      }
      progress.written = i + 1;
    }
    settle(members);
    writeback.Finish();
  } catch (const RunBreak&) {
    // The members handed over are written before the run ends, as if the break had come after
    // the pass wrote them; a failure among them is said instead of the break.
    settle(at);
    throw;
  }
  return exitCode;
}

int Unpack(int argc, char** argv, Output& out, files::Directory& directory, Archive& archive,
           ListWriter& list, files::RunLock& lock, Progress& progress) {
  switch (ReadArguments(argc, argv)) {
    case Request::kHelp:
      PrintHelp(out);
      return kExitDone;
    case Request::kVersion:
      PrintVersion(out);
      return kExitDone;
    case Request::kRun:
      break;
    case Request::kArguments:
      PrintUsage(out);
      Complain(out,
               "takes no arguments; nothing was touched\n"
               "run it with none in the directory that holds Kavlen2.dat");
      return kExitArguments;
  }
  if (!lock.Take())
    Fail(out, kExitNotWritten,
         "another unpacker or repacker is at work in this directory\n"
         "it holds the directory locked; nothing was unpacked\n"
         "wait for it to end and run again");
  // What the unpacker writes over must be the member's own file by the DOS rule, never one
  // the file system only folds its name onto.
  directory.TakeFoldedEntries(false);
  // An archive that a cut-off replace left under a work name is put back before anything else.
  for (const std::string& line : files::RecoveryLines(files::RecoverArchive(directory)))
    Complain(out, "%s", line.c_str());
  RunFiles runFiles(directory);
  std::string why;
  if (!OpenArchive(out, directory, archive, runFiles.archive, why)) {
    PrintUsage(out);
    Complain(out, "%s", why.c_str());
    return kExitNoArchive;
  }
  const std::int32_t count = ReadEntryCount(out, archive);
  ShowCount(out, count);
  CheckDirectoryFits(out, archive, count);
  ListEntries(out, archive, count);
  if (count > 1) directory.Expect(static_cast<std::size_t>(count));
  StopOnBreak();
  list.Begin(runFiles);
  progress.listBegun = true;
  const int exitCode = WriteMembers(out, archive, count, runFiles, list, progress);
  StopOnBreak();
  archive.Close();
  list.Finish();
  return exitCode;
}

// Said without a message's own memory. The archive is only read; the list, the run's commit
// marker, is not written, so no repacker takes the members for a whole set.
int NoMemory(Output& out) {
  const bool dots = out.TakeDots();
  out.Flush();
  if (dots) host::WriteAll(host::Stream::kError, host::kLineEnd);
  for (const char* line : {"unpacker: not enough memory to go on",
                           "unpacker: Kavlen2.dat is unchanged, and no filelst.txt was written",
                           "unpacker: free some memory and run the unpacker again"}) {
    host::WriteAll(host::Stream::kError, line);
    host::WriteAll(host::Stream::kError, host::kLineEnd);
  }
  return kExitNotWritten;
}

}  // namespace

int RunUnpacker(int argc, char** argv, int* brokenBy) {
  Output out;  // the run's standard output, put out before each message
  if (!host::KeepMemoryReserve()) return NoMemory(out);
  // The directory's names as this run learns them, and nothing of an earlier run's.
  files::Directory directory;
  // Held until the run's last file call: what it cleans up is its own.
  files::RunLock lock;
  Archive archive;
  ListWriter list(out, directory);
  Progress progress;
  int broken = 0;
  int code;
  try {
    code = Unpack(argc, argv, out, directory, archive, list, lock, progress);
  } catch (const RunEnd& end) {
    code = end.code;
  } catch (const std::bad_alloc&) {
    code = NoMemory(out);
  } catch (const RunBreak& stop) {
    broken = stop.signal;
    code = 128 + stop.signal;
  }
  list.Abandon();
  archive.Close();
  out.EndLineOnTerminal();
  out.Flush();
  if (out.Failed()) {
    // The members and the list do not depend on the listing: only its loss is said.
    if (!progress.listBegun)
      Complain(out, "standard output failed: its text was lost");
    else
      Complain(out, "standard output failed: listing lost%s",
               code == kExitDone ? "; the members and list are whole" : "");
    if (code == kExitDone) code = kExitNotWritten;
  }
  if (broken != 0) SayWhatABreakKept(out, broken, progress);
  if (brokenBy != nullptr) *brokenBy = broken;
  return code;
}

}  // namespace unpacker
