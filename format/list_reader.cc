#include "format/list_reader.h"

#include <algorithm>

#include "format/archive_format.h"

namespace format {

int ListReader::Peek() {
  if (pos_ == len_) {
    if (atEnd_) return -1;
    pos_ = 0;
    len_ = fill_(buffer_.data(), buffer_.size());
    if (len_ == 0) {
      atEnd_ = true;
      return -1;
    }
  }
  return buffer_[pos_];
}

bool ListReader::Ended() {
  int c = Peek();
  return c < 0 || c == kListEof;
}

bool ListReader::TextAfterEnd() {
  if (Peek() != kListEof) return false;
  for (int c = Peek(); c >= 0; c = Peek()) {
    if (c != kListEof && c != kListCr && c != kListLf && c != ' ') return true;
    Advance();
  }
  return false;
}

std::string ListReader::ReadName() {
  line_ = Line{line_.number + 1, false, false, {}};
  // Taken from the buffer a run at a time: a list holds tens of thousands of names, read in
  // every pass.
  char name[kNameWidth];
  std::size_t size = 0;
  for (int c = Peek(); c >= 0 && c != kListCr && c != kListEof && size < kNameWidth; c = Peek()) {
    const std::size_t room = std::min(kNameWidth - size, len_ - pos_);
    for (std::size_t n = 0; n < room; ++n, ++pos_) {
      const std::uint8_t b = buffer_[pos_];
      if (b == kListCr || b == kListEof) break;
      if (b == kListLf) line_.lineFeed = true;
      name[size++] = static_cast<char>(b);
    }
  }
  // Skip the rest of the line; a code 26 stays for the end test.
  for (int c = Peek(); c >= 0 && c != kListEof; c = Peek()) {
    Advance();
    if (c == kListCr) {
      if (Peek() == kListLf) Advance();
      break;
    }
    line_.cut = true;
    if (c == kListLf) line_.lineFeed = true;
    if (line_.beyond.size() < kBeyondKept) line_.beyond.push_back(static_cast<char>(c));
  }
  return std::string(name, size);
}

}  // namespace format
