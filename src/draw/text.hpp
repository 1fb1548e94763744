// The text renderer: single-byte characters in the 8 x 8 font, GB2312
// two-byte characters from the 16 x 16 font file hzk16.
#pragma once
#include <cstdint>
#include <cstdio>

namespace pagerid {

class framebuffer;
class event_log;
struct app;

// Draws the NUL-terminated string p; returns the pen x after the last character.
int suchuhz16(app& a, int x, int y, int z, int m, int color, const char* p);
// The same on a bare screen and font stream (font may be null: no glyphs).
int suchuhz16(framebuffer& g, std::FILE* font, event_log* log, int x, int y, int z, int m,
              int color, const char* p);

// Bit n (0 = least significant) of c, as 0 or 1.
int getbit(std::uint8_t c, int n);

// Byte offset in hzk16 of the glyph for the bytes hi, lo.
std::uint32_t hzk16_offset(std::uint8_t hi, std::uint8_t lo);

}  // namespace pagerid
