// The repacker's screen as its picture display prints it, for exact comparison in tests.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace testing_support {

// Code page 437 box characters as the picture shows them.
inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

inline const std::vector<std::string>& TitleRows() {
  static const std::vector<std::string> rows = {
      "╔" + Repeat("═", 78) + "╗",
      "║ Ver 1.01" + std::string(13, ' ') + "KAVLEN II KAVLEN2.DAT RE-PACKER." +
          std::string(10, ' ') + "Dato 25/07/01 ║",
      "║        Made in 2001 for the game's modders. Use it at your own risk.         ║",
      "╚" + Repeat("═", 78) + "╝",
  };
  return rows;
}

inline const std::string kChecked = "Checking list integrity..... ok";
inline const std::string kDoneAll = "All done.... A new Kavlen2.dat was created.";

// Rows 5 to 11 of a run that wrote its archive from `names` listed files.
inline std::vector<std::string> SuccessRows(int names) {
  return {"",
          kChecked,
          "Creating header............. done (" + std::to_string(names) + " SHP + 1 blank entry)",
          "Adjusting header............ done",
          "Creating dat file........... done",
          "",
          kDoneAll};
}

// The picture of the title band followed by `rows` (row 5 on), with the host's line ends.
inline std::string PictureWithTitle(const std::vector<std::string>& rows) {
  std::string picture;
  for (const std::string& row : TitleRows()) picture += row + "\n";
  for (const std::string& row : rows) picture += row + "\n";
  return HostLines(picture);
}

}  // namespace testing_support
