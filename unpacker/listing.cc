/*
 * Hands the count and then one line per entry to `out`. Each entry is read and checked before its
 * own line, so a damaged entry stops the run after the lines before it.
 */
#include "unpacker/listing.h"

#include <cinttypes>

#include "host/streams.h"
#include "host/terminal.h"
#include "unpacker/messages.h"

namespace unpacker {

void ShowCount(Output& out, std::int32_t count) {
  out.Text(Format("\n%" PRId32 " shp files\n", count));
}

void ListEntries(Output& out, Archive& archive, std::int32_t count) {
  const bool toTerminal = host::IsTerminal(host::Stream::kOutput);
  const bool utf8 = toTerminal && host::terminal::LocaleIsUtf8();
  format::DirectoryEntry entry;
  for (std::int32_t i = 0; i < count; ++i) {
    StopOnBreak();
    ReadDirectoryEntry(out, archive, entry);
    CheckEntry(out, archive, i, entry);
    // The widths are minimums: entry 7 at offset 0x1A2B gives "  7 001A2B ", and larger values
    // widen the column.
    out.Text(Format("%3d %06" PRIX32 " ", i, entry.offset));
    const std::string name = format::EntryName(entry);
    out.Bytes(toTerminal ? OnTerminal(name, utf8) : name);
    out.Text("\n");
  }
}

}  // namespace unpacker
