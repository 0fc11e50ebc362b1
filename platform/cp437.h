// Characters of the PC's text screen, as UTF-8 for the host's terminal.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// The UTF-8 text of the glyph that code page 437 shows for `code`; 00h and 20h give a blank.
std::string_view Cp437ToUtf8(std::uint8_t code);

}  // namespace platform
