#include "repacker/plain_words.h"

#include <cstdio>

#include "files/bare_name.h"
#include "files/work_file.h"
#include "format/name_rules.h"
#include "host/files.h"
#include "host/streams.h"

namespace repacker {
namespace {

// Each reason's line: {line} is the list's line number, {name} the name as shown.
struct Explanation {
  MissingWhy why;
  const char* text;
};
constexpr Explanation kMissingTexts[] = {
    {MissingWhy::kLineFeedAlone,
     "filelst.txt line {line} ends in LF alone, so it runs on into the next line and is read "
     "as \"{name}\"; the list needs CR LF line ends: save it with CR LF and run again"},
    {MissingWhy::kEmptyName,
     "filelst.txt line {line} is empty; every line must name a file: remove the empty line"},
    {MissingWhy::kCut,
     "filelst.txt line {line} holds a name longer than 12 characters, and only \"{name}\" is "
     "read of it: give the file a name of at most 12 characters and list that"},
    {MissingWhy::kTrailingBlank,
     "filelst.txt line {line}: \"{name}\" ends in a blank, which counts as part of the name: "
     "remove the blank from the line"},
    {MissingWhy::kWorkName,
     "filelst.txt line {line}: \"{name}\" is the name of the repacker's own work file, which "
     "the run would overwrite: rename the file and list the new name"},
    {MissingWhy::kWildcard,
     "filelst.txt line {line}: \"{name}\" holds * or ?, which name no one file: rename the file "
     "and list the new name"},
    {MissingWhy::kElsewhere,
     "filelst.txt line {line}: \"{name}\" names no file of this directory (it holds /, \\ or :, "
     "or stands for a directory), and only files here are packed, so that nothing from "
     "elsewhere goes into an archive: copy the file here and list its bare name"},
    {MissingWhy::kWindowsName,
     "filelst.txt line {line}: \"{name}\" ends in a dot or is a device name, which Windows "
     "takes for another file or a device, so it names no file of this directory: rename the "
     "file and list the new name"},
    {MissingWhy::kLink,
     "filelst.txt line {line}: \"{name}\" is a symbolic link, and the repacker packs no file a "
     "link leads to, so that nothing from elsewhere goes into an archive: put a copy of the "
     "file here under that name"},
    {MissingWhy::kDirectory,
     "filelst.txt line {line}: \"{name}\" is a directory, not a file: list files only"},
    {MissingWhy::kReadOnly,
     "filelst.txt line {line}: \"{name}\" is there but read-only, and a listed file must be "
     "writable: make it writable and run again"},
    {MissingWhy::kNotRegular,
     "filelst.txt line {line}: \"{name}\" is there but is no ordinary file: list files only"},
    {MissingWhy::kNotThere,
     "filelst.txt line {line}: there is no file \"{name}\" in this directory: put it here or "
     "take the line out of the list"},
};

void ReplaceAll(std::string& text, const std::string& mark, const std::string& by) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
}

}  // namespace

MissingWhy WhyMissing(const std::string& name, const format::ListReader::Line& line) {
  if (line.lineFeed) return MissingWhy::kLineFeedAlone;
  if (name.empty()) return MissingWhy::kEmptyName;
  if (line.cut) return MissingWhy::kCut;
  if (name.back() == ' ') return MissingWhy::kTrailingBlank;
  // The work name and a wildcard come before a directory part: "a/*" is told as a wildcard.
  switch (format::ClassifyName(name, format::NameClass::kWorkName | format::NameClass::kWildcard)) {
    case format::NameClass::kWorkName: return MissingWhy::kWorkName;
    case format::NameClass::kWildcard: return MissingWhy::kWildcard;
    default: break;
  }
  // The rules of every host come before those of Windows in the classes' order.
  const format::NameClass where =
      format::ClassifyName(name, format::ListedFileRules(host::kWindowsNameRules));
  if (where != format::NameClass::kOrdinary)
    return (format::Rule(where) & format::kListedFileRules) != 0 ? MissingWhy::kElsewhere
                                                                 : MissingWhy::kWindowsName;
  if (files::Look(name).status.kind == host::FileKind::kLink) return MissingWhy::kLink;
  const files::Found found = files::Look(name, true);
  if (!found.exists()) return MissingWhy::kNotThere;
  if (found.status.kind == host::FileKind::kDirectory) return MissingWhy::kDirectory;
  if (found.status.kind != host::FileKind::kRegular) return MissingWhy::kNotRegular;
  if (found.status.readOnly) return MissingWhy::kReadOnly;
  return MissingWhy::kNotThere;
}

std::string MissingText(MissingWhy why, std::uint64_t line, const std::string& name) {
  std::string text;
  for (const Explanation& e : kMissingTexts)
    if (e.why == why) text = e.text;
  ReplaceAll(text, "{line}", std::to_string(line));
  ReplaceAll(text, "{name}", ShownName(name));
  return text;
}

void PlainWords::PutOut() {
  std::string all;
  for (const std::string& line : lines_) all += "repacker: " + line + "\n";
  lines_.clear();
  if (!all.empty()) host::WriteAll(host::Stream::kError, host::TextLines(all));
}

std::string ShownName(const std::string& name) {
  std::string shown;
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

void SayOtherSpellings(PlainWords& words, const char* workName) {
  for (const std::string& other : files::OtherSpellings(workName))
    words.SayAtTheEnd("\"" + ShownName(files::PcName(other)) +
                      "\" was left alone: the work file is " + workName);
}

}  // namespace repacker
