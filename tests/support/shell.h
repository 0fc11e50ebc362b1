// Running a shell command from a test and reading its output, for the tests that drive a real
// terminal (tmux) from the outside. POSIX only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// The command's standard output; empty when it could not be run.
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The text's lines, each without its "\n"; a last line without one is left out.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

}  // namespace testing_support
