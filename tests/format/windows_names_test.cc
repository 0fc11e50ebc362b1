// The names Windows would not keep, a pure rule checked on every host.
#include <string>

#include <gtest/gtest.h>

#include "format/windows_names.h"

namespace {

TEST(WindowsNamesTest, DevicesShortenedNamesAndForbiddenCharactersAreRefused) {
  struct Case {
    std::string name;
    bool refused;
  } cases[] = {
      {"NUL", true},
      {"nul.shp", true},
      {"Con", true},
      {"AUX.TXT.BAK", true},
      {"PRN", true},
      {"COM1", true},
      {"com9.x", true},
      {"LPT1", true},
      {"LPT9.SHP", true},
      {"NUL .SHP", true},
      {"CONIN$", true},
      {"conout$.shp", true},
      {"COM\xFD", true},  // the superscript two
      {"LPT\xFD.SHP", true},
      {"A.", true},
      {"A ", true},
      {"A<B", true},
      {"A>B", true},
      {"A\"B", true},
      {"A|B", true},
      {"A?", true},
      {"*.SHP", true},
      {"A\x01", true},
      {"\x1F", true},
      {"TAB\tX", true},
      // Ordinary names, near misses of devices included.
      {"A.SHP", false},
      {"CONSOLE", false},
      {"NULL.SHP", false},
      {"COM0", false},
      {"COM\xFC", false},  // superscript n
      {"COM10", false},
      {"LPT", false},
      {"AUXX", false},
      {"XNUL", false},
      {".hidden", false},
      {"\x8E\x99.SHP", false},
      {"A B.SHP", false},
      {"A\x7F", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format::WindowsNameRefusal(c.name) != nullptr, c.refused) << c.name;
}

}  // namespace
