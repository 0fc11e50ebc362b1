/*
 * Turns what is wrong with listed names into lines for standard error. WhyMissing picks one slip
 * for a name, ListSlips::Add counts it under its kind and words the first few lines from the
 * kSlipWords table, and SayTo passes those lines, the counts and the advice to a PlainWords. That
 * holds them until PutOut writes everything in one go. Listed names pass through ShownName on
 * their way into a line.
 */
#include "repacker/plain_words.h"

#include <algorithm>
#include <cstdio>

#include "files/bare_name.h"
#include "files/work_file.h"
#include "format/name_rules.h"
#include "host/files.h"
#include "host/streams.h"

namespace repacker {
namespace {

// Each slip's words: {line} is the list's line number, {name} the name as read and {listed}
// what the line held. `line` names the one line, `more` ends the count of the rest, `advice` is
// said once for all lines of the kind.
struct Words {
  ListSlip slip;
  const char* line;
  const char* more;
  const char* advice;
};
constexpr Words kSlipWords[] = {
    {ListSlip::kLineFeedAlone, "filelst.txt line {line} ends in LF alone (read as \"{name}\")",
     "end in LF alone", "the list needs CR LF line ends: save it with CR LF and run again"},
    {ListSlip::kEmptyName, "filelst.txt line {line} is empty", "are empty",
     "every line must name a file: remove the empty lines"},
    {ListSlip::kByteOrderMark, "filelst.txt line {line} begins with a byte-order mark",
     "begin with a byte-order mark",
     "the mark is read as part of the name: save the list without it"},
    {ListSlip::kCut, "filelst.txt line {line} is over 12 characters: \"{name}\" is read",
     "are over 12 characters",
     "a name has at most 12 characters: rename the file and list that name"},
    {ListSlip::kTrailingBlank, "filelst.txt line {line}: \"{name}\" ends in a blank",
     "end in a blank", "a blank counts as part of the name: remove it from the line's end"},
    {ListSlip::kArchiveName, "filelst.txt line {line}: \"{name}\" is the archive itself",
     "name the archive", "the archive is not packed into itself: take its line out of the list"},
    {ListSlip::kListName, "filelst.txt line {line}: \"{name}\" is the list itself", "name the list",
     "the list is not packed into the archive: take its line out of the list"},
    {ListSlip::kWorkName, "filelst.txt line {line}: \"{name}\" is a work file's name",
     "name a work file", "no file of that name is packed, in any case: rename it and list that"},
    {ListSlip::kWildcard, "filelst.txt line {line}: \"{name}\" holds * or ?", "hold * or ?",
     "* and ? name no one file: rename the file and list the new name"},
    {ListSlip::kControlCode, "filelst.txt line {line}: \"{name}\" holds a tab or control code",
     "hold a control code", "a tab or control code counts as part of the name: remove it"},
    {ListSlip::kElsewhere, "filelst.txt line {line}: \"{name}\" is a path, not a file here",
     "are paths", "only files here are packed: copy the file here and list its bare name"},
    {ListSlip::kWindowsName, "filelst.txt line {line}: \"{name}\" ends in a dot or is a device",
     "end in a dot or name a device",
     "Windows opens another file or a device for it: rename the file"},
    {ListSlip::kLink, "filelst.txt line {line}: \"{name}\" is a symbolic link", "name links",
     "no file a link leads to is packed: put a copy of the file here"},
    {ListSlip::kDirectory, "filelst.txt line {line}: \"{name}\" is a directory", "name directories",
     "only files are packed: take the directory's line out of the list"},
    {ListSlip::kReadOnly, "filelst.txt line {line}: \"{name}\" is read-only",
     "name read-only files", "a listed file must be writable: make it writable and run again"},
    {ListSlip::kNotRegular, "filelst.txt line {line}: \"{name}\" is no ordinary file",
     "name no ordinary file", "only ordinary files are packed: take its line out of the list"},
    {ListSlip::kNoAccess, "filelst.txt line {line}: \"{name}\" cannot be opened by you",
     "name files you cannot open",
     "a listed file must be yours to read and write: mend its permissions"},
    {ListSlip::kNotThere, "filelst.txt line {line}: there is no file \"{name}\" here",
     "name no file here", "put each missing file here or take its line out of the list"},
    {ListSlip::kCutToAFile, "filelst.txt line {line}: \"{listed}\" packs \"{name}\"",
     "are cut to a file's name",
     "a name is read to 12 characters: if another file was meant, rename it"},
};

// A cut line is shown whole up to this many characters, else its first ones and "...".
constexpr std::size_t kListedShown = 20;

// Rows are found by their slip, not their position, so the table's order is free; a slip without a
// row would get the first row's words.
const Words& WordsOf(ListSlip slip) {
  for (const Words& w : kSlipWords)
    if (w.slip == slip) return w;
  return kSlipWords[0];
}

// The search goes on behind the text just put in, so a file name that itself holds the mark is not
// replaced again, which could otherwise loop without end.
void ReplaceAll(std::string& text, const std::string& mark, const std::string& by) {
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
}

}  // namespace

// Expects a name already found unusable: the last return is reached by elimination, not by a test.
// The line and the name's text are judged first, and the disk is looked at only when they give no
// reason.
ListSlip WhyMissing(files::Directory& directory, const std::string& name,
                    const format::ListReader::Line& line) {
  if (line.lineFeed) return ListSlip::kLineFeedAlone;
  if (name.empty()) return ListSlip::kEmptyName;
  // Tested before the cut: the mark takes 3 of the 12 characters, so a 10-character name behind it
  // is cut too, and the mark is the cause to tell.
  if (line.number == 1 && name.starts_with("\xEF\xBB\xBF")) return ListSlip::kByteOrderMark;
  if (line.cut) return ListSlip::kCut;
  if (name.back() == ' ') return ListSlip::kTrailingBlank;
  // The program's own files and a wildcard come before a directory part: "a/*" is told as a
  // wildcard.
  switch (
      format::ClassifyName(name, format::NameClass::kArchiveName | format::NameClass::kListName |
                                     format::NameClass::kWorkName | format::NameClass::kWildcard |
                                     format::NameClass::kControlCode)) {
    case format::NameClass::kArchiveName:
      return ListSlip::kArchiveName;
    case format::NameClass::kListName:
      return ListSlip::kListName;
    case format::NameClass::kWorkName:
      return ListSlip::kWorkName;
    case format::NameClass::kWildcard:
      return ListSlip::kWildcard;
    case format::NameClass::kControlCode:
      return ListSlip::kControlCode;
    default:
      break;
  }
  // The rules of every host come before those of Windows in the classes' order.
  const format::NameClass where =
      format::ClassifyName(name, format::ListedFileRules(host::kWindowsNameRules));
  // A class outside kListedFileRules can only come from the Windows rules that were added for this
  // host, so the bit test tells the two slips apart.
  if (where != format::NameClass::kOrdinary)
    return (format::Rule(where) & format::kListedFileRules) != 0 ? ListSlip::kElsewhere
                                                                 : ListSlip::kWindowsName;
  // Asked first and with a look of its own, so that a link to a directory is told as a link.
  if (files::Look(directory, name).status.kind == host::FileKind::kLink) return ListSlip::kLink;
  const files::Found found = files::Look(directory, name, true);
  if (!found.exists()) return ListSlip::kNotThere;
  if (found.status.kind == host::FileKind::kDirectory) return ListSlip::kDirectory;
  if (found.status.kind != host::FileKind::kRegular) return ListSlip::kNotRegular;
  if (found.status.readOnly) return ListSlip::kReadOnly;
  // There, ordinary and writable by its mode, yet not to be opened: another owner's, or held
  // locked by another program.
  return ListSlip::kNoAccess;
}

void ListSlips::Add(ListSlip slip, const format::ListReader::Line& line, const std::string& name) {
  Kind* kind = nullptr;
  // Each slip has at most one entry, so the loop needs no early end. The pointer is used only
  // until this call returns, as a later emplace_back may move the entries.
  for (Kind& k : kinds_)
    if (k.slip == slip) kind = &k;
  if (kind == nullptr) kind = &kinds_.emplace_back(Kind{slip, 0, {}});
  // Goes by position: the first four kinds to turn up are told, and a fifth is only counted.
  const bool told = kind < kinds_.data() + kKindsTold;
  // The increment stands first so that every line is counted, named or not. After two kinds with
  // five named lines each, the ten are used up, and a third kind gets only its count and advice.
  if (++kind->lines > kNamedLines || named_ == kNamedInAll || !told) return;
  ++named_;
  std::string text = WordsOf(slip).line;
  std::string listed = name + line.beyond;
  // A listed text of 25 characters becomes its first 17 and "...", 20 in all. It is shortened
  // before ShownName, so no \xNN is split, though escapes can make the shown text longer.
  if (listed.size() > kListedShown) listed = listed.substr(0, kListedShown - 3) + "...";
  ReplaceAll(text, "{line}", std::to_string(line.number));
  ReplaceAll(text, "{name}", ShownName(name));
  ReplaceAll(text, "{listed}", ShownName(listed));
  kind->named.push_back(std::move(text));
}

// At most 10 named lines, 4 counts, 4 pieces of advice and 1 line for the other kinds: 19 lines
// from this call.
void ListSlips::SayTo(PlainWords& words) const {
  std::uint64_t others = 0;  // the lines of the kinds past those told
  for (std::size_t i = 0; i < kinds_.size(); ++i) {
    const Kind& kind = kinds_[i];
    if (i >= kKindsTold) {
      others += kind.lines;
      continue;
    }
    for (const std::string& line : kind.named) words.SayAtTheEnd(line);
    // With 200 lines of one kind and 5 of them named, this tells of 195 more.
    if (kind.lines > kind.named.size())
      words.SayAtTheEnd("... and " + std::to_string(kind.lines - kind.named.size()) +
                        " more lines " + WordsOf(kind.slip).more);
    words.SayAtTheEnd(WordsOf(kind.slip).advice);
  }
  if (others > 0)
    words.SayAtTheEnd("... and " + std::to_string(others) + " more lines of other kinds");
}

void PlainWords::PutOut() {
  std::string all;
  // A text of several lines gets the program's name in front of each.
  for (const std::string& text : lines_) {
    // For "a\nb" the pieces start at 0 and 2, and the next start, 4, is past the size of 3 and
    // ends the loop. The <= lets an empty text still give one line with the prefix alone.
    for (std::size_t at = 0, end; at <= text.size(); at = end + 1) {
      end = std::min(text.find('\n', at), text.size());
      all += "repacker: " + text.substr(at, end - at) + "\n";
    }
  }
  // Forgotten whether or not the write below succeeds, so a second call does not repeat them.
  lines_.clear();
  if (!all.empty()) host::WriteAll(host::Stream::kError, host::TextLines(all));
}

std::string ShownName(const std::string& name) {
  std::string shown;
  // Taken as unsigned, so a byte such as E9h compares as 233 and prints as \xE9; a negative char
  // would be widened to more digits than hex holds.
  for (unsigned char c : name) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown.push_back(static_cast<char>(c));
    }
  }
  return shown;
}

// Only notes lines and touches no file; where no other spelling is found, nothing is said.
void SayOtherSpellings(PlainWords& words, files::Directory& directory, const char* workName) {
  for (const std::string& other : files::OtherSpellings(directory, workName))
    words.SayAtTheEnd("\"" + ShownName(files::PcName(other)) +
                      "\" was left alone: the work file is " + workName);
}

}  // namespace repacker
