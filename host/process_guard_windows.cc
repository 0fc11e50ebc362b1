#include <windows.h>

#include <initializer_list>

#include "host/process_guard.h"

namespace host {

// Windows holds no signal back: the programs set their console control handler first thing.
void HoldSignals() {}
void ReleaseSignals() {}

void GuardProcess() {
  // A standard handle that is missing gets the NUL device, so that nothing written to it lands
  // elsewhere and writes fail quietly. Windows sends no hang-up, pipe or file-size signals:
  // such failures come back from the call that met them.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (nul != INVALID_HANDLE_VALUE) SetStdHandle(which, nul);
  }
}

long long FileSizeLimit() { return -1; }

}  // namespace host
