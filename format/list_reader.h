// "filelst.txt": read the way the repacker reads it on every pass, written the way the unpacker
// writes it.
//
// A name is at most 12 characters, taken up to the first CR or code 26; the rest of the line,
// through its CR and one LF directly behind it, is skipped. A lone LF is an ordinary character.
// The list ends at the physical end of the file or at a code 26. Nothing is trimmed. Each name is
// written followed by CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace format {

inline constexpr std::uint8_t kListCr = 13;
inline constexpr std::uint8_t kListLf = 10;
inline constexpr std::uint8_t kListEof = 26;

// What the writer puts behind every name.
inline constexpr char kListLineEnd[] = {static_cast<char>(kListCr), static_cast<char>(kListLf),
                                        '\0'};

class ListReader {
 public:
  // `fill` places up to `capacity` bytes of the list in `buffer` and returns how many; 0 means
  // the physical end. Failures are the caller's to handle (the repacker stops inside `fill`).
  using Fill = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;

  explicit ListReader(Fill fill) : fill_(std::move(fill)) {}

  // True at the physical end or when the next character is a code 26.
  bool Ended();

  // Once Ended: whether a code 26 ended the list before more than line ends, blanks and codes 26,
  // which no pass reads (a name after it is not packed). Reads the rest of the list.
  bool TextAfterEnd();

  // The next name (0 to 12 characters); the rest of its line is skipped.
  std::string ReadName();

  // What the line of the name last read held besides the name, for telling a user why a name
  // is not what they meant.
  struct Line {
    std::uint64_t number = 0;  // from 1: the names read so far
    bool lineFeed = false;     // an LF before the line's CR: a line ended by LF alone, which
                               // runs into the next one
    bool cut = false;          // more characters than a name takes before the line's CR
    std::string beyond;        // of a cut line, the first kBeyondKept characters after the name
  };
  // Enough to show a cut line of up to 20 characters whole and to tell a longer one.
  static constexpr std::size_t kBeyondKept = 9;
  const Line& LastLine() const { return line_; }

 private:
  int Peek();  // next byte, or -1 at the physical end
  void Advance() { ++pos_; }

  Fill fill_;
  std::array<std::uint8_t, 4096> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool atEnd_ = false;
  Line line_;
};

}  // namespace format
