// Code page 437 names as UTF-8 and back.
#include "format/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437Test, EveryNameByteGoesToUtf8AndBackUnchanged) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string back;
  ASSERT_TRUE(format::NameFromUtf8(format::NameToUtf8(all), back));
  EXPECT_EQ(back, all);
  // The PC's characters, not the ANSI page's: no two bytes share one.
  EXPECT_EQ(format::NameToUtf8("\x8E\x99\x81.SHP"), "\u00C4\u00D6\u00FC.SHP");
  EXPECT_EQ(format::NameToUtf8("\xE1\xE2\xE4.PAL"), "\u00DF\u0393\u03A3.PAL");
  EXPECT_EQ(format::NameToUtf8("\xB0\xFF"), "\u2591\u00A0");
  // Text that no name of the code page spells is refused, the name left as it was.
  for (const char* text : {"\u20AC.SHP", "\xC3", "\x8E.SHP", "\xE2\x96"}) {
    std::string name = "kept";
    EXPECT_FALSE(format::NameFromUtf8(text, name)) << text;
    EXPECT_EQ(name, "kept");
  }
}

}  // namespace
