// What the repacker tells on standard error once its screen is out: the slips in the list, and
// one line for the way the run ended, saying what was wrong, what was kept and what to do. Each
// line fits an 80-column terminal for names of up to 12 characters. The screen, standard output
// and the exit codes stay as they are.
//
// A new slip is one value in ListSlip and one row in the table of plain_words.cc; WhyMissing
// decides when a missing name's slip applies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/directory.h"
#include "format/list_reader.h"

namespace repacker {

// Why a listed name counts as missing, the first that applies in this order; or, the last, a
// name the list's rule reads otherwise than it was listed, which is packed all the same.
enum class ListSlip : std::uint8_t {
  kLineFeedAlone,  // its line holds an LF before its CR: a line ended by LF alone
  kEmptyName,      // an empty line
  kByteOrderMark,  // the list begins with a byte-order mark, read as part of the first name
  kCut,            // longer than 12 characters: the name read is its first 12
  kTrailingBlank,  // ends in a blank, which counts as part of the name
  kArchiveName,    // the archive's own name
  kListName,       // the list's own name
  kWorkName,       // a work file's name, in any letter case
  kWildcard,       // holds * or ?
  kControlCode,    // holds a tab or another control code
  kElsewhere,      // holds a directory or drive part, or stands for a directory: no file here
  kWindowsName,    // on Windows: ends in a dot or is a device name, which opens something else
  kLink,           // a symbolic link of that name is there, which the repacker never follows
  kDirectory,      // a directory of that name is there
  kReadOnly,       // a file of that name is there, read-only
  kNotRegular,     // something of that name is there that is no ordinary file
  kNoAccess,       // an ordinary file of that name is there that cannot be opened to read and write
  kNotThere,       // nothing of that name is here
  kCutToAFile,     // not missing: longer than 12 characters, and its first 12 name a file
};

// Looks at the name, its line and what is there under the name.
ListSlip WhyMissing(files::Directory& directory, const std::string& name,
                    const format::ListReader::Line& line);

// The lines a run notes as it goes, put out together once its screen is out.
class PlainWords {
 public:
  // Notes a line to put out at the end, or several apart by "\n"; "repacker: " goes in front
  // of each.
  void SayAtTheEnd(std::string text) { lines_.push_back(std::move(text)); }

  // Writes the lines noted, each ended as the host ends a line, to standard error, and forgets
  // them.
  void PutOut();

 private:
  std::vector<std::string> lines_;
};

// The slips of one pass over the list, told by kind: the first few lines of each kind, the
// count of the rest, and the advice once; past the first few kinds, one count of the lines of
// all others. So a long list of slips leaves the screen in sight: 200 missing files of any
// number of kinds take at most 19 lines.
class ListSlips {
 public:
  static constexpr std::size_t kNamedLines = 5;   // of each kind, named with their lines
  static constexpr std::size_t kNamedInAll = 10;  // of all kinds together
  static constexpr std::size_t kKindsTold = 4;    // each with its lines, count and advice

  void Add(ListSlip slip, const format::ListReader::Line& line, const std::string& name);
  // The lines for every slip added, kind by kind in the order each kind first came.
  void SayTo(PlainWords& words) const;

 private:
  struct Kind {
    ListSlip slip;
    std::uint32_t lines = 0;
    std::vector<std::string> named;
  };
  std::vector<Kind> kinds_;
  std::size_t named_ = 0;
};

// A line for each file whose name differs from the work file's `workName` in letter case alone,
// where the file system keeps names as given: such a file is someone else's, and the run leaves
// it as it is.
void SayOtherSpellings(PlainWords& words, files::Directory& directory, const char* workName);

// A name as a line of text can show it: an LF as \n, other control codes and bytes from 7Fh
// as \xNN.
std::string ShownName(const std::string& name);

}  // namespace repacker
