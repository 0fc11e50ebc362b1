#include <windows.h>

#include <cstdint>
#include <utility>

#include "host/threads.h"

namespace host {
namespace {

using Work = std::pair<void (*)(void*), void*>;

DWORD WINAPI RunWork(LPVOID start) {
  auto* s = static_cast<Work*>(start);
  const auto [work, context] = *s;
  delete s;
  work(context);
  return 0;
}

}  // namespace

bool StartThread(void (*run)(void*), void* context, ThreadHandle& thread) {
  auto* start = new Work(run, context);
  HANDLE handle = CreateThread(nullptr, 0, RunWork, start, 0, nullptr);
  if (handle == nullptr) {
    delete start;
    return false;
  }
  thread = reinterpret_cast<ThreadHandle>(handle);
  return true;
}

void JoinThread(ThreadHandle thread) {
  const HANDLE handle = reinterpret_cast<HANDLE>(thread);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
}

// A process's handles take no lock that makes threads wait on each other: threads share them.
const bool kOwnFileTables = false;

bool OwnFileTable(FileHandle) { return false; }

}  // namespace host
