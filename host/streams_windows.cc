/*
 * Writes bytes to the standard handles, looked up anew on each call; only TextLines turns line
 * ends into "\r\n", WriteAll adds nothing.
 */
#include <windows.h>

#include <algorithm>

#include "host/streams.h"

namespace host {

const std::string_view kLineEnd = "\r\n";

namespace {

HANDLE Handle(Stream stream) {
  return GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

std::string TextLines(std::string_view text) {
  std::string out;
  // Room for one added "\r" per 16 bytes: 160 bytes reserve 170, and denser line ends make the
  // string grow.
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n')
      out += kLineEnd;
    else
      out.push_back(c);
  }
  return out;
}

bool WriteAll(Stream stream, std::string_view bytes) {
  HANDLE h = Handle(stream);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  while (!bytes.empty()) {
    DWORD put = 0;
    // Capped at 1 MiB before the cast, as a DWORD holds 32 bits and a larger size could be cut.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!WriteFile(h, bytes.data(), chunk, &put, nullptr)) return false;
    bytes.remove_prefix(put);
  }
  return true;
}

bool IsTerminal(Stream stream) {
  DWORD mode = 0;
  return GetConsoleMode(Handle(stream), &mode) != 0;
}

}  // namespace host
