// The error stop: a failed operation ends the program at once with its error number.
//
// "Runtime error NNN at SSSS:OOOO." and CR LF go to standard output after the display's last
// frame (or picture), and the program ends with NNN as its exit code. Nothing is cleaned up on
// the way: no file is deleted. The stop throws ProgramExit, which `main` turns into the exit, so
// that whole runs can be tested in-process.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

// A call site's own fixed identifier, shown as SSSS:OOOO.
struct ErrorPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};

struct ProgramExit {
  int code;
};

std::string RuntimeErrorLine(std::uint16_t number, ErrorPlace place);

[[noreturn]] void RunError(std::uint16_t number, ErrorPlace place);

// The stop's line alone, with nothing drawn before it and nothing thrown: for a program that
// cannot even start (no memory left for it), which then ends with `number` itself.
void WriteRuntimeError(std::uint16_t number, ErrorPlace place);

// Ends the program with `code` after the display's last frame; no message.
[[noreturn]] void EndProgram(int code);

// Stops when `error` is not 0: the test every file operation gets right after it.
inline void Check(std::uint16_t error, ErrorPlace place) {
  if (error != 0) RunError(error, place);
}

// What must happen before any stop writes its line: the display's last frame or its picture.
// The display sets it when it starts; nothing when none is set.
void SetBeforeStop(void (*beforeStop)());

}  // namespace dos
