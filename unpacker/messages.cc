/*
 * Buffers the run's standard output and writes messages to standard error, keeping the two in
 * order. Text and Bytes both go through Put into one pending buffer, which Flush empties. Complain
 * and Fail share ComplainV, which flushes that buffer before it writes; Fail then throws RunEnd. A
 * failed write is remembered and stops later ones.
 */
#include "unpacker/messages.h"

#include <cstdarg>
#include <cstdio>

#include "format/cp437.h"
#include "host/stop_signals.h"
#include "host/streams.h"
#include "host/terminal.h"

namespace unpacker {
namespace {

constexpr std::string_view kName = "unpacker: ";
// A message line's room on an 80-column terminal, after the program's name.
constexpr std::size_t kLineRoom = 80 - kName.size();

std::string FormatV(const char* format, va_list args) {
  // The first vsnprintf uses up the list it is given, so it measures on a copy and `args` stays
  // fresh for the second. A negative length gives an empty string.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// `name` with every byte that `plain` does not let through as \xNN.
template <typename Plain>
std::string Escaped(const std::string& name, Plain plain) {
  std::string out;
  for (unsigned char c : name) {
    if (plain(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

void ComplainV(Output& out, const char* format, va_list args) {
  out.Flush();
  // TakeDots stands first, so that the marks are cleared even when a stream is no terminal.
  const bool newLine = out.TakeDots() && host::IsTerminal(host::Stream::kOutput) &&
                       host::IsTerminal(host::Stream::kError);
  std::string message(newLine ? 1 : 0, '\n');
  // Every line in the program's name, so that each can be told from the game's own output.
  const std::string text = FormatV(format, args);
  for (std::size_t begin = 0;;) {
    // On the last line `end` is npos, and append stops at the end of the text. An empty text still
    // gives one line, the name alone.
    const std::size_t end = text.find('\n', begin);
    message.append(kName).append(text, begin, end - begin).push_back('\n');
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  host::WriteAll(host::Stream::kError, host::TextLines(message));
}

}  // namespace

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  return text;
}

std::string Joined(const std::string& head, const std::string& why) {
  const std::size_t lineStart = head.rfind('\n');
  // Only the last line counts against kLineRoom, which is 70: after 30 characters a `why` of 38
  // just fits, one of 39 goes below.
  const std::size_t last = head.size() - (lineStart == std::string::npos ? 0 : lineStart + 1);
  return head + (last + 2 + why.size() <= kLineRoom ? ": " : "\n") + why;
}

void Output::Text(std::string_view text) {
  Put(host::TextLines(text));
  if (byLines_ && text.find('\n') != std::string_view::npos) Flush();
}

void Output::Bytes(std::string_view bytes) { Put(bytes); }

void Output::Flush() {
  // A terminal takes the UTF-8 as characters (a Windows console whatever its code page).
  if (!failed_ && !pending_.empty())
    failed_ = !(byLines_ ? host::terminal::WriteOutput(pending_)
                         : host::WriteAll(host::Stream::kOutput, pending_));
  // Emptied after a failure too, so that output which can't be sent does not pile up.
  pending_.clear();
}

Output::Output() : byLines_(host::IsTerminal(host::Stream::kOutput)) {}

void Output::EndLineOnTerminal() {
  if (!byLines_ || !dotsPending_) return;
  dotsPending_ = false;
  Text("\n");
}

void Output::Dot() {
  Text(".");
  dotsPending_ = true;
  // A mark has no line end, so Text alone would leave it in the buffer.
  if (byLines_) Flush();
}

bool Output::TakeDots() {
  const bool pending = dotsPending_;
  dotsPending_ = false;
  return pending;
}

void Output::Put(std::string_view bytes) {
  pending_ += bytes;
  if (pending_.size() >= kBuffer) Flush();
}

void Complain(Output& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ComplainV(out, format, args);
  va_end(args);
}

void Fail(Output& out, int code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ComplainV(out, format, args);
  va_end(args);
  throw RunEnd{code};
}

void StopOnBreak() {
  if (const int signal = host::TakenStopSignal()) throw RunBreak{signal};
}

std::string Shown(const std::string& name) {
  // Backslash and quote are escaped too, so that an escape can't be mistaken for the name's own
  // characters: a"b becomes a\x22b.
  return Escaped(name,
                 [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != '"'; });
}

std::string OnTerminal(const std::string& name, bool utf8) {
  const std::string shown = Escaped(
      name, [utf8](unsigned char c) { return c >= 0x20 && c != 0x7F && (utf8 || c < 0x80); });
  return utf8 ? format::NameToUtf8(shown) : shown;
}

}  // namespace unpacker
