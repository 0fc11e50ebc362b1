// The list reading rule on arbitrary bytes and arbitrary read sizes, against the rule's plain
// statement: the list ends at its first code 26; lines are separated by CR, an LF right behind a
// CR belongs to the separator, a last line without CR counts when it is not empty; a name is the
// first 12 bytes of its line.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "format/list_reader.h"

namespace {

std::vector<std::string> PlainReading(std::string list) {
  list = list.substr(0, list.find('\x1A'));
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos < list.size()) {
    const std::size_t cr = list.find('\r', pos);
    const std::string line =
        list.substr(pos, cr == std::string::npos ? std::string::npos : cr - pos);
    names.push_back(line.substr(0, 12));
    if (cr == std::string::npos) break;
    pos = cr + 1;
    if (pos < list.size() && list[pos] == '\n') ++pos;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = data[0] % 64 + 1;  // how many bytes each fill may give
  const std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t at = 0;
  format::ListReader reader([&](std::uint8_t* buffer, std::size_t capacity) {
    const std::size_t n = std::min({capacity, chunk, list.size() - at});
    std::copy_n(list.begin() + static_cast<std::ptrdiff_t>(at), n, buffer);
    at += n;
    return n;
  });
  std::vector<std::string> names;
  while (!reader.Ended()) {
    names.push_back(reader.ReadName());
    if (names.size() > list.size() + 1) std::abort();  // the reader must make progress
  }
  if (names != PlainReading(list)) std::abort();
  return 0;
}
