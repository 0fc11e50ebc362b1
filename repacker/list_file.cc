#include "repacker/list_file.h"

#include "format/archive_format.h"
#include "repacker/repacker_state.h"

namespace repacker {
namespace {

namespace dos = platform::dos;

constexpr platform::ErrorPlace kListRead{0x0011, 0x0036};

}  // namespace

void OpenList(platform::ErrorPlace place, std::function<void()> beforeEachRead) {
  RepackerState& s = State();
  platform::Check(dos::Open(std::string(format::kListName), dos::Access::kReadOnly, s.listFile),
                  place);
  s.listReader.emplace([&s, beforeEachRead = std::move(beforeEachRead)](std::uint8_t* buffer,
                                                                         std::size_t capacity) {
    if (beforeEachRead) beforeEachRead();
    std::size_t got = 0;
    platform::Check(dos::Read(s.listFile, buffer, capacity, got), kListRead);
    return got;
  });
}

bool ListEnded() { return State().listReader->Ended(); }

void ReadListName() { State().listName = State().listReader->ReadName(); }

void CloseList(platform::ErrorPlace place) {
  RepackerState& s = State();
  s.listReader.reset();
  platform::Check(dos::Close(s.listFile), place);
}

}  // namespace repacker
