// The PC's code page 437 as the sysop's terminal shows it: every byte has a glyph, the control
// codes included (the PC's video memory shows a smiley for byte 1, an arrow for byte 24).
#pragma once

#include <string_view>

namespace dex {

// Unicode code point of the glyph the PC shows for this byte. Byte 0 shows as a blank.
char32_t Cp437CodePoint(unsigned char byte);

// The same glyph as UTF-8 (1 to 3 bytes; the view stays valid for the whole program).
std::string_view Cp437ToUtf8(unsigned char byte);

}  // namespace dex
