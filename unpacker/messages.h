// What the unpacker says: the listing and progress on standard output, buffered as a stream
// buffers it, and its messages on standard error. A message that ends the run throws RunEnd.
#pragma once

#include <string>
#include <string_view>

namespace unpacker {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Standard output: by lines on a terminal, else in blocks, and always before a message or at the
// end. Text goes through the host's line ends (CR LF on Windows); member names go out as their
// bytes.
class Output {
 public:
  // A run's: the buffering chosen by the stream as the run starts.
  Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Text(std::string_view text);
  void Bytes(std::string_view bytes);
  void Flush();
  // A write to standard output failed (a full disk, a reader gone): nothing more is sent, and
  // the run says so at its end.
  bool Failed() const { return failed_; }

  // A progress mark. Marks written since the last line end are pending: a message then starts
  // on a line of its own. TakeDots says whether they were, and ends that.
  void Dot();
  bool TakeDots();
  // At the run's end: on a terminal, pending marks get their line end, so that the shell's
  // prompt starts a line of its own; to a file or a pipe the output stays as the DOS program's.
  void EndLineOnTerminal();

 private:
  void Put(std::string_view bytes);
  static constexpr std::size_t kBuffer = 64 * 1024;
  std::string pending_;
  bool byLines_ = false;
  bool dotsPending_ = false;
  bool failed_ = false;
};

// A message on standard error, "unpacker: " in front of each of its lines, once what `out` holds
// is put out. On a terminal it starts on a new line when progress marks are pending.
void Complain(Output& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Ends the run: RunUnpacker turns it into its exit code.
struct RunEnd {
  int code;
};

// A break (host/stop_signals.h) met between two entries: RunUnpacker cleans up, and the program
// ends by the signal.
struct RunBreak {
  int signal;
};

// Throws RunBreak when a break came since the last look.
void StopOnBreak();

// The message, then the end of the run with `code`.
[[noreturn]] void Fail(Output& out, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// `head`, then ": " and `why` where that fits its last line on an 80-column terminal, else `why`
// on the next line.
std::string Joined(const std::string& head, const std::string& why);

// A name as it can be shown in a message: bytes outside printable ASCII as \xNN.
std::string Shown(const std::string& name);

// A name as the listing shows it on a terminal: as the PC showed it, its characters in UTF-8
// where the locale's character set is UTF-8 (`utf8`), else its bytes 80h to FFh as \xNN;
// control codes, which the terminal would act on (a crafted name could set its title or clear
// it), as \xNN. To a file or a pipe the listing goes byte for byte.
std::string OnTerminal(const std::string& name, bool utf8);

}  // namespace unpacker
