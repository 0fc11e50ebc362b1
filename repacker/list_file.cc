/*
 * Reads the list through a reader that takes its bytes from the run's open handle. OpenList makes
 * both, ReadListName leaves each name in the run, and CloseList drops both, so a pass must open
 * before it asks for names or the end.
 */
#include "repacker/list_file.h"

#include "format/archive_format.h"

namespace repacker {
namespace {

using enum dos::StopAction;

constexpr dos::ErrorPlace kListRead{0x0011, 0x0036, kRead, kListFile};

}  // namespace

void OpenList(RepackRun& run, dos::ErrorPlace place) {
  dos::Check(dos::Open(run.directory, std::string(format::kListName), dos::Access::kReadOnly,
                       run.listFile),
             place);
  run.listReader.emplace([&run](std::uint8_t* buffer, std::size_t capacity) {
    std::size_t got = 0;
    dos::Check(dos::Read(run.listFile, buffer, capacity, got), kListRead);
    return got;
  });
}

bool ListEnded(RepackRun& run) { return run.listReader->Ended(); }

void ReadListName(RepackRun& run) {
  std::string name = run.listReader->ReadName();
  name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  run.listName = std::move(name);
}

void ListDigest::Add(const std::string& name) {
  // Each name's bytes and then its length, so that no two lists of names give one sequence.
  for (unsigned char c : name) value_ = (value_ ^ c) * 1099511628211u;
  // 0x100 lies above every byte value, so a length never passes for a character: a 12-character
  // name adds 0x10C.
  value_ = (value_ ^ (0x100 | name.size())) * 1099511628211u;
}

void CloseList(RepackRun& run, dos::ErrorPlace place) {
  // The reader goes first, since it reads through the handle closed next.
  run.listReader.reset();
  dos::Check(dos::Close(run.listFile), place);
}

}  // namespace repacker
