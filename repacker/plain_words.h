// What the repacker tells on standard error once its screen is out: one plain line for each
// slip in the list that made a listed file count as missing, and one for the way the run ended,
// saying what was wrong, what was kept and what to do. The screen, standard output and the exit
// codes stay as they are.
//
// A new reason for a missing file is one value in MissingWhy and one row in the table of
// plain_words.cc; WhyMissing decides when it applies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/list_reader.h"

namespace repacker {

// Why a listed name counts as missing: the first that applies, in this order.
enum class MissingWhy : std::uint8_t {
  kLineFeedAlone,  // its line ends in LF alone and runs into the next one
  kEmptyName,      // an empty line
  kCut,            // longer than 12 characters: the name read is its first 12
  kTrailingBlank,  // ends in a blank, which counts as part of the name
  kWorkName,       // the repacker's own work file
  kWildcard,       // holds * or ?
  kElsewhere,      // holds a directory or drive part, or stands for a directory: no file here
  kWindowsName,    // on Windows: ends in a dot or is a device name, which opens something else
  kLink,           // a symbolic link of that name is there, which the repacker never follows
  kDirectory,      // a directory of that name is there
  kReadOnly,       // a file of that name is there, read-only
  kNotRegular,     // something of that name is there that is no ordinary file
  kNotThere,       // nothing of that name is here
};

// Looks at the name, its line and what is there under the name.
MissingWhy WhyMissing(const std::string& name, const format::ListReader::Line& line);

// The plain line for a missing name, without the program's name in front.
std::string MissingText(MissingWhy why, std::uint64_t line, const std::string& name);

// The lines a run notes as it goes, put out together once its screen is out.
class PlainWords {
 public:
  // Notes a line to put out at the end; "repacker: " goes in front.
  void SayAtTheEnd(std::string text) { lines_.push_back(std::move(text)); }

  // Writes the lines noted, each ended as the host ends a line, to standard error, and forgets
  // them.
  void PutOut();

 private:
  std::vector<std::string> lines_;
};

// A line for each file whose name differs from the work file's `workName` in letter case alone,
// where the file system keeps names as given: such a file is someone else's, and the run leaves
// it as it is.
void SayOtherSpellings(PlainWords& words, const char* workName);

// A name as a line of text can show it: an LF as \n, other control codes and bytes from 7Fh
// as \xNN.
std::string ShownName(const std::string& name);

}  // namespace repacker
