// The name rules: the ASCII case rule, and each name's class under the rules a program applies.
#include "format/name_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using format::NameClass;

TEST(NameRulesTest, FoldAsciiLettersOnly) {
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {"Kavlen2.DAT", "kavlen2.dat", true},
      {"AZ", "az", true},
      {"@[", "`{", false},              // the codes 32 above 'A' - 1 and 'Z' + 1 are no letters
      {"\x8E.SHP", "\x84.SHP", false},  // nor are the PC's accented letters
      {"A", "A ", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format::SameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(format::FoldCase(c.a) == format::FoldCase(c.b), c.same) << c.a << " / " << c.b;
  }
}

constexpr format::NameRules kUnpackerOnWindows = format::kMemberRules | format::kWindowsRules;

// Each program's rules, and the first rule broken where a name breaks several.
TEST(NameRulesTest, EachNameIsClassedByTheFirstRuleItBreaks) {
  struct Case {
    std::string name;
    format::NameRules rules;
    NameClass expected;
  } cases[] = {
      // What the unpacker refuses on every host.
      {"", format::kMemberRules, NameClass::kEmpty},
      {".", format::kMemberRules, NameClass::kDotName},
      {"..", format::kMemberRules, NameClass::kDotName},
      {"...", format::kMemberRules, NameClass::kOrdinary},
      {"SUB/A.SHP", format::kMemberRules, NameClass::kSlash},
      {"/", format::kMemberRules, NameClass::kSlash},
      {"SUB\\A.SHP", format::kMemberRules, NameClass::kBackslash},
      {"C:A.SHP", format::kMemberRules, NameClass::kDriveColon},
      {"kavlen2.DAT", format::kMemberRules, NameClass::kArchiveName},
      {"FILELST.TXT", format::kMemberRules, NameClass::kListName},
      {"*.SHP", format::kMemberRules, NameClass::kWildcard},
      {"A?", format::kMemberRules, NameClass::kWildcard},
      {"A\x01", format::kMemberRules, NameClass::kControlCode},
      {"\x1F", format::kMemberRules, NameClass::kControlCode},
      {"A\rB", format::kMemberRules, NameClass::kControlCode},
      {"A.SHP", format::kMemberRules, NameClass::kOrdinary},
      {"A B.SHP", format::kMemberRules, NameClass::kOrdinary},
      {"A\x7F", format::kMemberRules, NameClass::kOrdinary},
      {"\x8E\x99.SHP", format::kMemberRules, NameClass::kOrdinary},
      // Either program's work files, in any case: the repacker overwrites or removes them.
      {"$Kavlen2.tmp", format::kMemberRules, NameClass::kWorkName},
      {"$kAVLEN2.TMP", format::kMemberRules, NameClass::kWorkName},
      {"$KAVLEN2.DAT.NEW", format::kMemberRules, NameClass::kWorkName},
      {"$kavlen2.dat.old", format::kMemberRules, NameClass::kWorkName},
      {"$FILELST.TXT.new", format::kMemberRules, NameClass::kWorkName},
      {"$Kavlen2.dat", format::kMemberRules, NameClass::kOrdinary},
      {"Kavlen2.tmp", format::kMemberRules, NameClass::kOrdinary},
      {"NUL", format::kMemberRules, NameClass::kOrdinary},  // Windows' rule only
      {"A<B", format::kMemberRules, NameClass::kOrdinary},
      // The first rule broken wins.
      {"../*", format::kMemberRules, NameClass::kSlash},
      {"C:\\", format::kMemberRules, NameClass::kBackslash},
      {"*:", format::kMemberRules, NameClass::kDriveColon},
      {"?\x01", format::kMemberRules, NameClass::kWildcard},
      // What Windows would not keep as it is, with the unpacker's rules before them.
      {"NUL", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"nul.shp", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"Con", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"AUX.TXT.BAK", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"PRN", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"COM1", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"com9.x", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"LPT1", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"LPT9.SHP", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"NUL .SHP", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"CONIN$", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"conout$.shp", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"COM\xFD", kUnpackerOnWindows, NameClass::kWindowsDevice},  // the superscript two
      {"LPT\xFD.SHP", kUnpackerOnWindows, NameClass::kWindowsDevice},
      {"A.", kUnpackerOnWindows, NameClass::kWindowsEnd},
      {"A ", kUnpackerOnWindows, NameClass::kWindowsEnd},
      {"NUL.", kUnpackerOnWindows, NameClass::kWindowsEnd},
      {"A<B", kUnpackerOnWindows, NameClass::kWindowsCharacter},
      {"A>B", kUnpackerOnWindows, NameClass::kWindowsCharacter},
      {"A\"B", kUnpackerOnWindows, NameClass::kWindowsCharacter},
      {"A|B.", kUnpackerOnWindows, NameClass::kWindowsCharacter},
      {"A?", kUnpackerOnWindows, NameClass::kWildcard},
      {"TAB\tX", kUnpackerOnWindows, NameClass::kControlCode},
      {"..", kUnpackerOnWindows, NameClass::kDotName},
      // Near misses of devices are ordinary names.
      {"A.SHP", kUnpackerOnWindows, NameClass::kOrdinary},
      {"CONSOLE", kUnpackerOnWindows, NameClass::kOrdinary},
      {"NULL.SHP", kUnpackerOnWindows, NameClass::kOrdinary},
      {"COM0", kUnpackerOnWindows, NameClass::kOrdinary},
      {"COM\xFC", kUnpackerOnWindows, NameClass::kOrdinary},  // superscript n
      {"COM10", kUnpackerOnWindows, NameClass::kOrdinary},
      {"LPT", kUnpackerOnWindows, NameClass::kOrdinary},
      {"AUXX", kUnpackerOnWindows, NameClass::kOrdinary},
      {"XNUL", kUnpackerOnWindows, NameClass::kOrdinary},
      {".hidden", kUnpackerOnWindows, NameClass::kOrdinary},
      // A bare name of the current directory: '/' only; a backslash is a character on POSIX.
      {"", format::kBareNameRules, NameClass::kEmpty},
      {"SUB/A.SHP", format::kBareNameRules, NameClass::kSlash},
      {"SUB\\A.SHP", format::kBareNameRules, NameClass::kOrdinary},
      {"..", format::kBareNameRules, NameClass::kOrdinary},
      {"*.SHP", format::kBareNameRules, NameClass::kOrdinary},
      // A listed name of no file here: a path anywhere, and on Windows what it opens as another.
      {"A.SHP.", format::ListedFileRules(false), NameClass::kOrdinary},
      {"NUL", format::ListedFileRules(false), NameClass::kOrdinary},
      {"../A", format::ListedFileRules(false), NameClass::kSlash},
      {"A.SHP.", format::ListedFileRules(true), NameClass::kWindowsEnd},
      {"A.SHP ", format::ListedFileRules(true), NameClass::kWindowsEnd},
      {"nul.shp", format::ListedFileRules(true), NameClass::kWindowsDevice},
      {"C:A", format::ListedFileRules(true), NameClass::kDriveColon},
      {"*.SHP", format::ListedFileRules(true), NameClass::kOrdinary},
      // One rule alone: the DOS file services' wildcards, the repacker's work file, the list.
      {"SUB/*.SHP", format::Rule(NameClass::kWildcard), NameClass::kWildcard},
      {"", format::Rule(NameClass::kWildcard), NameClass::kOrdinary},
      {"$KAVLEN2.TMP", format::Rule(NameClass::kWorkName), NameClass::kWorkName},
      {"$Kavlen2.tm", format::Rule(NameClass::kWorkName), NameClass::kOrdinary},
      {"A\x1A", format::Rule(NameClass::kListBreak), NameClass::kListBreak},
      {"A\r", format::Rule(NameClass::kListBreak), NameClass::kListBreak},
      {"A\n\t", format::Rule(NameClass::kListBreak), NameClass::kOrdinary},
      {"", format::Rule(NameClass::kWindowsEnd) | NameClass::kWindowsDevice, NameClass::kOrdinary},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(format::ClassifyName(c.name, c.rules)), static_cast<int>(c.expected))
        << testing::PrintToString(c.name) << " under rules " << std::hex << c.rules;
}

}  // namespace
