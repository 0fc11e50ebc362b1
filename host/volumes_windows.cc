#include <windows.h>

#include <cwchar>

#include "host/open_file_windows.h"
#include "host/volumes.h"

namespace host {

bool RenamesOverInOneStep(FileHandle file) {
  wchar_t system[MAX_PATH + 1] = {};
  if (!GetVolumeInformationByHandleW(Handle(file), nullptr, 0, nullptr, nullptr, nullptr, system,
                                     MAX_PATH + 1))
    return true;
  // "FAT" and "FAT32" (FAT12 and FAT16 are both "FAT"); exFAT's "exFAT" renames in one step.
  return std::wcsncmp(system, L"FAT", 3) != 0;
}

// Only an administrator may flush a whole volume: each member is flushed on its own.
bool WritebackAheadPays(FileHandle) { return false; }

bool WritingAheadPays(FileHandle) { return false; }

SystemError RemoveDurably(const std::string& name) { return Remove(name); }

void RemoveAtFatalSignal(const char*, std::uint64_t, std::uint64_t) {}

void RemoveMarkedFileNow() {}

}  // namespace host
