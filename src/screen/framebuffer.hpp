// screen/: the 640 x 480 16-colour screen — this framebuffer and its BGI operations, the 8 x 8 font, the console, the display, PNG.
//
// The graphics screen: 640 x 480 pixels of colour numbers 0..15 and the
// drawing operations the form is built with. Backends only show it.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace pagerid {

constexpr int screen_w = 640;
constexpr int screen_h = 480;

// A rectangle copied off the screen by getimage.
struct image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;  // row-major colour numbers
    // Which getimage took these pixels (0: none known). A screen that still
    // holds some of its rows where they were put skips them when the image
    // is put there again. An image whose pixels are changed by hand must
    // have it set back to 0.
    std::uint64_t taken = 0;
};

// The standard 16-colour VGA palette as 0xRRGGBB.
extern const std::uint32_t vga_palette[16];

class framebuffer {
public:
    framebuffer();

    // Colour state.
    void setbkcolor(int c);
    int getbkcolor() const;
    void setcolor(int c);
    int getcolor() const;
    void setfillstyle(int pattern, int c);  // only pattern 1 (solid) is used
    void settextstyle(int font, int direction, int size);

    // Drawing; every coordinate is inclusive and everything clips at the edges.
    void putpixel(int x, int y, int c);
    int getpixel(int x, int y) const;  // -1 outside the screen
    void line(int x1, int y1, int x2, int y2);
    void rectangle(int x1, int y1, int x2, int y2);
    void bar(int x1, int y1, int x2, int y2);
    void floodfill(int x, int y, int border);
    unsigned imagesize(int x1, int y1, int x2, int y2) const;
    void getimage(int x1, int y1, int x2, int y2, image& out) const;
    void putimage(int x, int y, const image& img, int op);
    void outtextxy(int x, int y, std::string_view s);  // built-in 8 x 8 font
    // The ink dots of a one-bit picture, `wide` bytes a row and `h` rows,
    // bit 7 of a byte leftmost, each dot an m x m block of colour c with
    // its top-left corner at (x, y) for the first; where a bit is 0, what
    // lies beneath shows through. As putpixel for every dot, in one call.
    void putbits(int x, int y, const std::uint8_t* bits, int wide, int h, int m, int c);
    void cleardevice();

    // For backends: a copy of the pixels and the colour 0 shows.
    struct snapshot_t {
        std::vector<std::uint8_t> px;
        int bkcolor = 0;
        std::uint64_t generation = 0;
    };
    snapshot_t snapshot() const;
    // The pixels alone into out, whose storage is reused (no allocation
    // once it has held a screen).
    void copy_pixels(std::vector<std::uint8_t>& out) const;
    // Hands the pixels, row by row, to look, which must not draw: a look at
    // the whole screen without copying it.
    template <class Look>
    void view(Look&& look) const {
        std::lock_guard lk(mu_);
        look(static_cast<const std::uint8_t*>(pix_));
    }
    std::uint64_t generation() const;
    // RGB that colour number c shows now (colour 0 shows the background colour).
    std::uint32_t shown_rgb(int c) const;
    // Called (outside the lock) after every change; the window uses it to wake up.
    // Set it before anything is drawn.
    void on_change(std::function<void()> fn);

private:
    void put_raw(int x, int y, int c);  // caller holds the lock
    void hline_raw(int x1, int x2, int y, int c);
    void touched();
    void forget_rows(int y1, int y2);  // rows y1..y2 were drawn on

    mutable std::mutex mu_;
    std::vector<std::uint8_t> px_;
    int bk_ = 0, color_ = 15, fill_color_ = 15, fill_pattern_ = 1;
    std::uint64_t gen_ = 0;
    std::function<void()> changed_;
    // The pixels' storage, which never moves. The drawing loops go through
    // it and plain arrays only: in the fuzzers' build they are compiled
    // without the sanitizers, and could not inline a library accessor that
    // is compiled with them.
    std::uint8_t* const pix_ = px_.data();

    // What each row is known to hold: the stretch [from, from + n) of row
    // `row` of the image `taken`, put with its left edge at x = origin.
    // Every drawing on a row forgets it.
    struct row_copy {
        std::uint64_t taken = 0;
        int row = 0, origin = 0, from = 0, n = 0;
    };
    mutable row_copy copies_[screen_h];
    static bool same_copy(const row_copy& a, const row_copy& b);
};

// The built-in 8 x 8 font: 8 bytes a glyph, top row first, bit 7 leftmost.
const std::uint8_t* font8x8_glyph(std::uint8_t ch);

}  // namespace pagerid
