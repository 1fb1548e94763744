#include "draw/text.hpp"

#include "platform/event_log.hpp"
#include "screen/framebuffer.hpp"

namespace pagerid {

int getbit(std::uint8_t c, int n) { return (c >> n) & 1; }

std::uint32_t hzk16_offset(std::uint8_t hi, std::uint8_t lo) {
    // Bytes 0x80..0xA0 wrap to rows and columns 95..127, past the table.
    const std::uint32_t row = std::uint32_t(hi - 0xA1) & 0x7F;
    const std::uint32_t col = std::uint32_t(lo - 0xA1) & 0x7F;
    return (row * 94 + col) * 32;
}

namespace {

// Ink dots only, each an m x m block; what lies beneath shows through.
void draw_glyph(framebuffer& g, const std::uint8_t (&hz)[32], int pen, int y, int m, int color) {
    g.putbits(pen, y, hz, 2, 16, m, color);
}

// A record the file does not hold in full is not drawn.
bool read_record(std::FILE* font, std::uint32_t offset, std::uint8_t (&hz)[32]) {
    if (!font) return false;
    if (std::fseek(font, long(offset), SEEK_SET) != 0) return false;
    return std::fread(hz, 1, sizeof hz, font) == sizeof hz;
}

}  // namespace

int suchuhz16(framebuffer& g, std::FILE* font, event_log* log, int x, int y, int z, int m,
              int color, const char* p) {
    if (log) log->text(x, y, color, p);
    int pen = x;
    bool pending = false;
    std::uint8_t first = 0;
    for (const char* q = p; *q; ++q) {
        const auto b = static_cast<std::uint8_t>(*q);
        if (b < 0x80) {
            // A run of single-byte characters goes out in one call: the
            // built-in font puts each 8 pixels right of the one before.
            const char* end = q;
            while (*end && static_cast<std::uint8_t>(*end) < 0x80) ++end;
            g.setcolor(color);
            g.settextstyle(0, 0, 1);
            g.outtextxy(pen, y + 4, std::string_view(q, std::size_t(end - q)));
            pen += 8 * int(end - q);
            q = end - 1;
        } else if (!pending) {
            first = b;
            pending = true;
        } else {
            pending = false;
            std::uint8_t hz[32];
            if (read_record(font, hzk16_offset(first, b), hz)) draw_glyph(g, hz, pen, y, m, color);
            pen += 16 * m + z;
        }
    }
    return pen;
}

}  // namespace pagerid
