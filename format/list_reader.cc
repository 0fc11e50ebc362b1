#include "format/list_reader.h"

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

std::string ListReader::ReadName() {
  line_ = Line{line_.number + 1, false, false};
  std::string name;
  for (int c = Peek(); c >= 0 && c != kListCr && c != kListEof && name.size() < kNameWidth;
       c = Peek()) {
    name.push_back(static_cast<char>(c));
    if (c == kListLf) line_.lineFeed = true;
    Advance();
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
  }
  return name;
}

}  // namespace format
