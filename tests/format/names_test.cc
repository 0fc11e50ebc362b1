// The ASCII case rule, wildcards and bare names.
#include <string>

#include <gtest/gtest.h>

#include "format/names.h"

namespace {

TEST(NamesTest, FoldAsciiLettersOnlyAndKnowWildcardsAndBareNames) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Kavlen2.DAT", "kavlen2.dat", true},
      {"AZ", "az", true},
      {"@[", "`{", false},             // the codes 32 above 'A' - 1 and 'Z' + 1 are no letters
      {"\x8E.SHP", "\x84.SHP", false},  // nor are the PC's accented letters
      {"A", "A ", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format::SameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(format::FoldCase(c.a) == format::FoldCase(c.b), c.same) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(format::HasWildcards("*.SHP"));
  EXPECT_TRUE(format::HasWildcards("A?"));
  EXPECT_FALSE(format::HasWildcards("A.SHP"));
  EXPECT_TRUE(format::IsBareName("A.SHP"));
  EXPECT_FALSE(format::IsBareName(""));
  EXPECT_FALSE(format::IsBareName("SUB/A.SHP"));
}

}  // namespace
