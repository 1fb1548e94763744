// The text renderer: single-byte characters in the 8 x 8 font, GB2312
// two-byte characters from the 16 x 16 font file hzk16.
#pragma once
#include <cstdint>
#include <cstdio>

#include "files/files.hpp"

namespace pagerid {

class framebuffer;
class event_log;

// Draws the NUL-terminated string p on g: glyphs of two-byte characters from
// font (null: none are drawn), each text noted in log (null: not noted).
// Returns the pen x after the last character.
int suchuhz16(framebuffer& g, std::FILE* font, event_log* log, int x, int y, int z, int m,
              int color, const char* p);

// What the screen's texts are drawn with. Every text of the screen uses
// z = 2 and m = 1: 8 x 8 single-byte glyphs, 16 x 16 two-byte ones 18 apart.
// The font is the open font file wherever it is kept (null, or an empty
// pointer: no two-byte glyphs).
struct text_pen {
    framebuffer& g;
    const file_ptr* font = nullptr;
    event_log* log = nullptr;

    int text(int x, int y, int color, const char* p) const {
        return suchuhz16(g, font ? font->get() : nullptr, log, x, y, 2, 1, color, p);
    }
};

// Bit n (0 = least significant) of c, as 0 or 1.
int getbit(std::uint8_t c, int n);

// Byte offset in hzk16 of the glyph for the bytes hi, lo.
std::uint32_t hzk16_offset(std::uint8_t hi, std::uint8_t lo);

}  // namespace pagerid
