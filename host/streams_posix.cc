/*
 * Sends bytes straight to standard output or standard error with write(), and leaves text
 * unchanged, as its lines already end in "\n".
 */
#include <unistd.h>

#include <cerrno>

#include "host/calls_posix.h"
#include "host/streams.h"

namespace host {

const std::string_view kLineEnd = "\n";

namespace {

int Fd(Stream stream) { return stream == Stream::kOutput ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

std::string TextLines(std::string_view text) { return std::string(text); }

bool WriteAll(Stream stream, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put =
        RetryInterrupted([&] { return write(Fd(stream), bytes.data(), bytes.size()); });
    if (put < 0) return false;
    // write() may take only part: with 4 of 10 bytes put, the other 6 go next.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool IsTerminal(Stream stream) { return isatty(Fd(stream)) != 0; }

}  // namespace host
