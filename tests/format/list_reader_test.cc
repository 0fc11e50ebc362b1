// The list's reading rule, in chunks of every size, and the writing rule that reads back by it.
#include "format/list_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "format/name_rules.h"

namespace {

// An empty line counts as a name, so `names` holds an empty string for it, while an empty list
// gives no element at all.
struct ListCase {
  const char* what;
  std::string list;
  std::vector<std::string> names;
};

// A fill that hands out `list` at most `chunk` bytes at a time.
format::ListReader::Fill FillFrom(std::string list, std::size_t chunk = 4096) {
  return [list = std::move(list), chunk, at = std::size_t{0}](std::uint8_t* buffer,
                                                              std::size_t capacity) mutable {
    const std::size_t n = std::min({capacity, chunk, list.size() - at});
    std::copy_n(list.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
    at += n;
    return n;
  };
}

std::vector<std::string> ReadAll(const std::string& list, std::size_t chunk) {
  format::ListReader reader(FillFrom(list, chunk));
  std::vector<std::string> names;
  while (!reader.Ended() && names.size() < 100000) names.push_back(reader.ReadName());
  return names;
}

TEST(ListReaderTest, ReadsNamesByTheListRule) {
  using S = std::string;
  const std::vector<ListCase> cases = {
      {"empty file", "", {}},
      {"CR LF lines", "A.SHP\r\nB.SHP\r\n", {"A.SHP", "B.SHP"}},
      {"CR alone ends a line", "A\rB\r", {"A", "B"}},
      {"LF alone is an ordinary character", "ABCDE\nFGHIJ\nKLMNO\n", {"ABCDE\nFGHIJ\n"}},
      {"LF after the line's CR is skipped once", "A\r\n\nB\r\n", {"A", "\nB"}},
      {"CR CR LF gives an empty line", "A\r\r\nB", {"A", "", "B"}},
      {"code 26 in the middle ends the list",
       "A\r\nB\x1A"
       "C\r\nD\r\n",
       {"A", "B"}},
      {"code 26 first",
       "\x1A"
       "A\r\n",
       {}},
      {"code 26 inside the skipped rest", "ABCDEFGHIJKLMN\x1AZZ\r\n", {"ABCDEFGHIJKL"}},
      {"long line gives its first 12", "ABCDEFGHIJKLMNOP\r\nQ\r\n", {"ABCDEFGHIJKL", "Q"}},
      {"exactly 12", "ABCDEFGH.SHP\r\nX", {"ABCDEFGH.SHP", "X"}},
      {"empty lines", "\r\n\r\nA\r\n", {"", "", "A"}},
      {"last line without a break", "A\r\nB", {"A", "B"}},
      {"spaces are kept", " A B \r\n", {" A B "}},
      {"any byte but CR and 26", S("\xFF\x00\t\x1B\r\n", 6), {S("\xFF\x00\t\x1B", 4)}},
  };
  for (const ListCase& c : cases) {
    EXPECT_EQ(ReadAll(c.list, 4096), c.names) << c.what;
    EXPECT_EQ(ReadAll(c.list, 1), c.names) << c.what << " (one byte per fill)";
  }
}

// What each line held besides its name: an LF (a line ended by LF alone) or more than a name
// takes, each by the line's own number.
TEST(ListReaderTest, EachLineTellsItsNumberAndWhetherItHeldAnLfOrWasCut) {
  struct Case {
    const char* what;
    std::string list;
    std::vector<std::string> facts;  // "number lf cut" for each name
  } cases[] = {
      {"plain CR LF lines", "A.SHP\r\nB.SHP\r\n", {"1 0 0", "2 0 0"}},
      {"a line added with LF alone", "A.SHP\r\nNEW.SHP\n", {"1 0 0", "2 1 0"}},
      {"a list wholly LF: one name across lines, cut", "A.SHP\nB.SHP\nC.SHP\n", {"1 1 1"}},
      {"an LF in the skipped rest", "ABCDEFGHIJKLMN\nO\r\nP\r\n", {"1 1 1", "2 0 0"}},
      {"13 characters", "LONGNAME1.SHP\r\nB\r\n", {"1 0 1", "2 0 0"}},
      {"exactly 12", "ABCDEFGH.SHP\r\n", {"1 0 0"}},
      {"an empty line", "\r\nA\r\n", {"1 0 0", "2 0 0"}},
  };
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{4096}, std::size_t{1}}) {
      format::ListReader reader(FillFrom(c.list, chunk));
      std::vector<std::string> facts;
      while (!reader.Ended()) {
        reader.ReadName();
        const format::ListReader::Line& line = reader.LastLine();
        facts.push_back(std::to_string(line.number) + " " + (line.lineFeed ? "1" : "0") + " " +
                        (line.cut ? "1" : "0"));
      }
      EXPECT_EQ(facts, c.facts) << c.what << ", " << chunk << " bytes a fill";
    }
  }
}

// A cut line keeps its first characters after the name, to show what was listed.
TEST(ListReaderTest, ACutLineKeepsItsFirstCharactersAfterTheName) {
  const struct {
    std::string list;
    std::string beyond;
  } cases[] = {
      {"UNIT0001.SHP.BAK\r\n", ".BAK"},
      {"ABCDEFGHIJKL" + std::string(30, 'x') + "\r\n", std::string(9, 'x')},
      {"ABCDEFGHIJKLM\nN\r\n", "M\nN"},
      {"A.SHP\r\n", ""},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{4096}, std::size_t{1}}) {
      format::ListReader reader(FillFrom(c.list, chunk));
      reader.ReadName();
      EXPECT_EQ(reader.LastLine().beyond, c.beyond) << c.list << ", " << chunk << " bytes a fill";
      EXPECT_TRUE(reader.Ended());
    }
  }
}

// Once the list has ended: whether a code 26 ended it before text that no pass reads.
TEST(ListReaderTest, TellsTextAfterACode26) {
  const struct {
    std::string list;
    bool text;
  } cases[] = {
      {"A\r\nB\r\n", false},
      {"A\r\n\x1A", false},
      {"A\r\n\x1A\r\n \x1A\n", false},
      {"A\r\n\x1A\r\nB\r\n", true},
      {"\x1A" + std::string(5000, '\n') + "B", true},
  };
  for (const auto& c : cases) {
    format::ListReader reader(FillFrom(c.list));
    while (!reader.Ended()) reader.ReadName();
    EXPECT_EQ(reader.TextAfterEnd(), c.text) << c.list.substr(0, 12);
  }
}

// The lines add up to 20890 bytes, so even fills of 4096 need at least six. With 7 bytes a fill no
// line fits into one, the shortest being 8 bytes with its CR LF.
TEST(ListReaderTest, LongListCrossesBufferBoundaries) {
  std::string list;
  std::vector<std::string> expected;
  for (int i = 0; i < 2000; ++i) {
    std::string name = "F" + std::to_string(i) + ".SHP";
    list += name + "\r\n";
    expected.push_back(name);
  }
  EXPECT_EQ(ReadAll(list, 4096), expected);
  EXPECT_EQ(ReadAll(list, 7), expected);
}

// Every name the writer lets into the list reads back as it was written, whatever bytes it holds
// but the two that would end a line or the list.
TEST(ListReaderTest, WriterRuleReadsBackByTheReadingRuleAndKnowsTheUnlistable) {
  using S = std::string;
  const std::vector<std::string> names = {"A.SHP",       "", " SPACED ", "X\nY", S("\xFF\x00\t", 3),
                                          "ABCDEFGHIJKL"};
  std::string list;
  for (const std::string& name : names) {
    ASSERT_FALSE(format::Breaks(name, format::NameClass::kListBreak)) << name;
    list += name + format::kListLineEnd;
  }
  EXPECT_EQ(ReadAll(list, 4096), names);
  EXPECT_EQ(ReadAll(list, 1), names);
  for (const std::string& name : {std::string("A\rB"), std::string("\r"), std::string("A\x1A")})
    EXPECT_TRUE(format::Breaks(name, format::NameClass::kListBreak)) << name;
}

}  // namespace
