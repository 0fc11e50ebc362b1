#include "repacker/list_file.h"

#include "format/archive_format.h"
#include "repacker/repacker_state.h"

namespace repacker {
namespace {

using enum dos::StopAction;

constexpr dos::ErrorPlace kListRead{0x0011, 0x0036, kRead, kListFile};

}  // namespace

void OpenList(dos::ErrorPlace place) {
  RepackerState& s = State();
  dos::Check(dos::Open(std::string(format::kListName), dos::Access::kReadOnly, s.listFile),
                  place);
  s.listReader.emplace([&s](std::uint8_t* buffer, std::size_t capacity) {
    std::size_t got = 0;
    dos::Check(dos::Read(s.listFile, buffer, capacity, got), kListRead);
    return got;
  });
}

bool ListEnded() { return State().listReader->Ended(); }

void ReadListName() { State().listName = State().listReader->ReadName(); }

void CloseList(dos::ErrorPlace place) {
  RepackerState& s = State();
  s.listReader.reset();
  dos::Check(dos::Close(s.listFile), place);
}

}  // namespace repacker
