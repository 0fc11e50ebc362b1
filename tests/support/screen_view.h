// Reading the stand-in text memory back in tests.
#pragma once

#include <cstdint>
#include <string>

#include "pc/video.h"

namespace testing_support {

inline std::uint8_t CharAt(int column, int row) {
  return pc::ActiveTextMemory()[2 * ((row - 1) * 80 + column - 1)];
}
inline std::uint8_t AttrAt(int column, int row) {
  return pc::ActiveTextMemory()[2 * ((row - 1) * 80 + column - 1) + 1];
}
// The 80 characters of a row, as bytes.
inline std::string RowChars(int row) {
  std::string chars;
  for (int column = 1; column <= 80; ++column)
    chars.push_back(static_cast<char>(CharAt(column, row)));
  return chars;
}
inline pc::ScreenImage Screen() {
  pc::ScreenImage image;
  std::copy_n(pc::ActiveTextMemory(), image.size(), image.begin());
  return image;
}

}  // namespace testing_support
