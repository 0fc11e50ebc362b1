/*
 * Gives tests their files as byte strings and builds archives in memory. File helpers open in
 * binary mode so bytes pass unchanged, and report trouble as a non-fatal GoogleTest failure, so
 * the calling test runs on. The archive builders stack up: Le32 makes the numbers, RawEntry the
 * directory entries, BuildArchive the whole image, and ForeignLayouts varies that image.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "host/files.h"
#include "host/streams.h"

namespace testing_support {

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(host::NativePath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(host::NativePath(path), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream bytes;
  // An empty file sets failbit on `bytes` alone, so it gives "" without a test failure.
  bytes << in.rdbuf();
  return bytes.str();
}

std::string ReadFileIfPresent(const std::string& path) {
  std::ifstream in(host::NativePath(path), std::ios::binary);
  // A missing file and an empty one look the same to the caller.
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  WriteFile(*this / name, bytes);
}

std::string ScratchDir::Read(const std::string& name) const { return ReadFile(*this / name); }

std::size_t DigestOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  std::size_t digest = 0;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::string_view got(block.data(), static_cast<std::size_t>(in.gcount()));
    // The final short read ends the loop but is still hashed, by its gcount. Multiplying first
    // makes the order of blocks count. The result depends on the block size and on std::hash, so
    // compare digests only within one run.
    digest = digest * 1099511628211u + std::hash<std::string_view>{}(got);
  }
  return digest;
}

std::string HostLines(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looks back in the input, not in `out`, so an existing "\r\n" passes through unchanged.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      out += host::kLineEnd;
    else
      out.push_back(text[i]);
  }
  return out;
}

bool Exists(const std::string& path) {
  host::FileStatus status;
  return host::StatusOfName(path, false, status) == 0;
}

std::string Le32(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string RawEntry(std::uint32_t offset, const std::string& nameField) {
  std::string field = nameField.substr(0, 13);
  field.resize(13, '\0');
  return Le32(offset) + field;
}

std::string BuildArchive(const Members& members) {
  // The closing entry counts too. One member of 5 bytes gives count 2, a first offset of 4 + 17 *
  // 2 = 38 and a closing offset of 43, the archive's full length.
  const std::uint32_t count = static_cast<std::uint32_t>(members.size() + 1);
  std::uint32_t offset = 4 + 17 * count;
  std::string directory = Le32(count);
  std::string data;
  for (const auto& [name, bytes] : members) {
    // Cut to 12 so that the 13-byte field keeps a final zero.
    directory += RawEntry(offset, name.substr(0, 12));
    offset += static_cast<std::uint32_t>(bytes.size());
    data += bytes;
  }
  directory += RawEntry(offset, "");
  return directory + data;
}

std::vector<std::pair<std::string, std::string>> ForeignLayouts(const Members& members) {
  const std::string ours = BuildArchive(members);
  const std::size_t closing = 4 + 17 * members.size();  // the closing entry's place
  std::string named = ours;
  // Skips the entry's offset and overwrites three zero bytes, so the length and all offsets stay
  // valid.
  named.replace(closing + 4, 3, "END");
  const std::uint32_t count = static_cast<std::uint32_t>(members.size() + 1);
  // The last 4 is the gap, so each offset points past it.
  std::uint32_t offset = 4 + 17 * count + 4;
  std::string padded = Le32(count), data;
  for (const auto& [name, bytes] : members) {
    padded += RawEntry(offset, name.substr(0, 12));
    offset += static_cast<std::uint32_t>(bytes.size());
    data += bytes;
  }
  padded += RawEntry(offset, "") + std::string(4, '\0') + data;
  return {{"one byte after the last member", ours + "x"},
          {"a closing entry with a name", named},
          {"4 bytes after the directory", padded}};
}

std::string ListOf(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += name + "\r\n";
  return list;
}

std::string AllBytes() {
  std::string bytes;
  // An int, since an 8-bit counter would never reach 256.
  for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  return bytes;
}

}  // namespace testing_support
