#include "screen/framebuffer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace pagerid {

const std::uint32_t vga_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {
int clampc(int c) { return c & 15; }
bool inside(int x, int y) { return x >= 0 && y >= 0 && x < screen_w && y < screen_h; }

// One row of pixels between the screen and an image, which never overlap.
// Written as a loop, which the compiler makes a memcpy; a build that must
// not (the fuzzers', where every library copy is checked again) says so.
void copy_row(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) __builtin_memcpy(d + i, s + i, 64);
    for (; i + 8 <= n; i += 8) __builtin_memcpy(d + i, s + i, 8);
    for (; i < n; ++i) d[i] = s[i];
}

int at_least(int a, int b) { return a < b ? b : a; }
int at_most(int a, int b) { return a < b ? a : b; }

// n bytes at d set to v, as a loop for the same reason as copy_row.
void fill_bytes(std::uint8_t* d, int n, std::uint8_t v) {
    const std::uint64_t w = 0x0101010101010101ULL * v;
    int i = 0;
    for (; i + 8 <= n; i += 8) __builtin_memcpy(d + i, &w, 8);
    for (; i < n; ++i) d[i] = v;
}

// The 8 pixels of a font row as they lie in memory, leftmost (bit 7)
// first: 0xFF in each byte whose bit is set.
struct mask_table {
    std::uint64_t of[256];
};
constexpr mask_table row_masks = [] {
    mask_table t{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        std::array<std::uint8_t, 8> b{};
        for (unsigned k = 0; k < 8; ++k) b[k] = (bits & (0x80u >> k)) ? 0xFF : 0;
        t.of[bits] = std::bit_cast<std::uint64_t>(b);
    }
    return t;
}();
}  // namespace

framebuffer::framebuffer() : px_(std::size_t(screen_w) * screen_h, 0) {}

void framebuffer::touched() {
    ++gen_;
}

bool framebuffer::same_copy(const row_copy& a, const row_copy& b) {
    return a.taken == b.taken && a.row == b.row && a.origin == b.origin && a.from == b.from && a.n == b.n;
}

void framebuffer::forget_rows(int y1, int y2) {
    if (y1 < 0) y1 = 0;
    if (y2 > screen_h - 1) y2 = screen_h - 1;
    for (int y = y1; y <= y2; ++y) copies_[y].taken = 0;
}

void framebuffer::on_change(std::function<void()> fn) { changed_ = std::move(fn); }

// The change hook is set once before anything is drawn, so it is read without the lock.
#define PAGERID_NOTIFY() \
    do {                 \
        if (changed_) changed_(); \
    } while (0)

void framebuffer::setbkcolor(int c) {
    {
        std::lock_guard lk(mu_);
        bk_ = clampc(c);
        touched();
    }
    PAGERID_NOTIFY();
}
int framebuffer::getbkcolor() const {
    std::lock_guard lk(mu_);
    return bk_;
}
void framebuffer::setcolor(int c) {
    std::lock_guard lk(mu_);
    color_ = clampc(c);
}
int framebuffer::getcolor() const {
    std::lock_guard lk(mu_);
    return color_;
}
void framebuffer::setfillstyle(int pattern, int c) {
    std::lock_guard lk(mu_);
    fill_pattern_ = pattern;
    fill_color_ = clampc(c);
}
void framebuffer::settextstyle(int, int, int) {
    // Only the built-in 8 x 8 font, horizontal, size 1 is ever asked for.
}

void framebuffer::put_raw(int x, int y, int c) {
    if (!inside(x, y)) return;
    pix_[std::size_t(y) * screen_w + x] = static_cast<std::uint8_t>(c);
    copies_[y].taken = 0;
}

void framebuffer::hline_raw(int x1, int x2, int y, int c) {
    if (y < 0 || y >= screen_h) return;
    if (x1 > x2) std::swap(x1, x2);
    x1 = at_least(x1, 0);
    x2 = at_most(x2, screen_w - 1);
    if (x1 > x2) return;
    copies_[y].taken = 0;
    fill_bytes(pix_ + std::size_t(y) * screen_w + x1, x2 - x1 + 1, static_cast<std::uint8_t>(c));
}

void framebuffer::putpixel(int x, int y, int c) {
    {
        std::lock_guard lk(mu_);
        put_raw(x, y, clampc(c));
        touched();
    }
    PAGERID_NOTIFY();
}

int framebuffer::getpixel(int x, int y) const {
    std::lock_guard lk(mu_);
    if (!inside(x, y)) return -1;
    return pix_[std::size_t(y) * screen_w + x];
}

void framebuffer::line(int x1, int y1, int x2, int y2) {
    {
        std::lock_guard lk(mu_);
        if (y1 == y2) {
            hline_raw(x1, x2, y1, color_);
        } else if (x1 == x2) {
            // Straight down: every pixel from one end to the other.
            if (y1 > y2) std::swap(y1, y2);
            if (x1 >= 0 && x1 < screen_w)
                for (int y = at_least(y1, 0); y <= at_most(y2, screen_h - 1); ++y) {
                    pix_[std::size_t(y) * screen_w + x1] = static_cast<std::uint8_t>(color_);
                    copies_[y].taken = 0;
                }
        } else {
            // Bresenham; both end points are set.
            int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
            int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
            int err = dx + dy;
            for (;;) {
                put_raw(x1, y1, color_);
                if (x1 == x2 && y1 == y2) break;
                int e2 = 2 * err;
                if (e2 >= dy) {
                    err += dy;
                    x1 += sx;
                }
                if (e2 <= dx) {
                    err += dx;
                    y1 += sy;
                }
            }
        }
        touched();
    }
    PAGERID_NOTIFY();
}

void framebuffer::rectangle(int x1, int y1, int x2, int y2) {
    line(x1, y1, x2, y1);
    line(x1, y2, x2, y2);
    line(x1, y1, x1, y2);
    line(x2, y1, x2, y2);
}

void framebuffer::bar(int x1, int y1, int x2, int y2) {
    {
        std::lock_guard lk(mu_);
        if (y1 > y2) std::swap(y1, y2);
        for (int y = at_least(y1, 0); y <= at_most(y2, screen_h - 1); ++y)
            hline_raw(x1, x2, y, fill_color_);
        touched();
    }
    PAGERID_NOTIFY();
}

namespace {

// Eight pixels at a time: a word with 0x80 in each byte of w that is zero
// (exact in every byte: no carry runs from one byte into the next).
constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7FULL, highs = 0x8080808080808080ULL,
                        ones = 0x0101010101010101ULL;
std::uint64_t zero_bytes(std::uint64_t w) { return ~(((w & lows) + lows) | w) & highs; }
std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

#if defined(__SSE2__)
// Sixteen pixels at a time where the processor has 16-byte compares: bit k
// of the result is set when p[k] equals a or b.
typedef char bytes16 __attribute__((vector_size(16)));
unsigned equal16(const std::uint8_t* p, bytes16 a, bytes16 b) {
    bytes16 v;
    __builtin_memcpy(&v, p, sizeof v);
    return unsigned(__builtin_ia32_pmovmskb128((v == a) | (v == b)));
}
bytes16 all16(std::uint8_t v) {
    const char c = static_cast<char>(v);
    return bytes16{c, c, c, c, c, c, c, c, c, c, c, c, c, c, c, c};
}
#endif

// A flood fill's view of one row: a pixel is open while it is neither the
// border colour nor already taken (marked with a value no colour has).
struct fill_row {
    static constexpr std::uint8_t taken = 0xFF;
    explicit fill_row(std::uint8_t b) : border(b) {}
    std::uint8_t border;
#if defined(__SSE2__)
    bytes16 borders = all16(border), marks = all16(taken);
    unsigned closed16(const std::uint8_t* p) const { return equal16(p, borders, marks); }
#endif
    bool open(std::uint8_t v) const { return v != border && v != taken; }
    // 0x80 in each byte of the eight at p that is closed.
    std::uint64_t closed8(const std::uint8_t* p) const {
        const std::uint64_t w = load8(p);
        return zero_bytes(w ^ (ones * border)) | zero_bytes(~w);
    }
    // The first closed pixel in [i, end), or end. The first eight pixels
    // one by one: narrow runs are common, and a wide load over bytes just
    // written one by one would wait for them.
    int next_closed(const std::uint8_t* r, int i, int end) const {
        for (const int near = at_most(end, i + 8); i < near; ++i)
            if (!open(r[i])) return i;
#if defined(__SSE2__)
        for (; i + 16 <= end; i += 16)
            if (const unsigned m = closed16(r + i)) return i + __builtin_ctz(m);
#endif
        while (i + 8 <= end && closed8(r + i) == 0) i += 8;
        while (i < end && open(r[i])) ++i;
        return i;
    }
    // The first open pixel in [i, end), or end.
    int next_open(const std::uint8_t* r, int i, int end) const {
        for (const int near = at_most(end, i + 8); i < near; ++i)
            if (open(r[i])) return i;
#if defined(__SSE2__)
        for (; i + 16 <= end; i += 16)
            if (const unsigned m = ~closed16(r + i) & 0xFFFFu) return i + __builtin_ctz(m);
#endif
        while (i + 8 <= end && closed8(r + i) == highs) i += 8;
        while (i < end && !open(r[i])) ++i;
        return i;
    }
    // The leftmost pixel of the open run through i.
    int run_start(const std::uint8_t* r, int i) const {
        for (const int near = at_least(0, i - 8); i > near; --i)
            if (!open(r[i - 1])) return i;
#if defined(__SSE2__)
        for (; i >= 16; i -= 16)
            if (const unsigned m = closed16(r + i - 16)) return i - 16 + (32 - __builtin_clz(m));
#endif
        while (i >= 8 && closed8(r + i - 8) == 0) i -= 8;
        while (i > 0 && open(r[i - 1])) --i;
        return i;
    }
};

}  // namespace

void framebuffer::floodfill(int x, int y, int border) {
    {
        std::lock_guard lk(mu_);
        border = clampc(border);
        std::uint8_t* const px = pix_;
        auto row = [px](int yy) { return px + std::size_t(yy) * screen_w; };
        if (!inside(x, y) || row(y)[x] == border) return;
        // Scanline fill with an explicit stack. What it has taken is marked
        // with a value no colour has, so that pixels already in the fill
        // colour are taken once and passed through like any other; the marks
        // become the fill colour at the end, within the rows and columns
        // the fill reached. The lock is held throughout: nobody sees a mark.
        const fill_row f{static_cast<std::uint8_t>(border)};
        int top = y, bottom = y, left = x, right = x;
        // The seeds' stack: on the machine's stack while it fits (a box
        // needs a few), then on the heap, grown by doubling.
        struct seed {
            int x, y;
        };
        seed local[256];
        std::vector<seed> store;
        seed* stack = local;
        std::size_t depth = 0, room = 256;
        stack[depth++] = {x, y};
        while (depth > 0) {
            const seed at = stack[--depth];
            const int sx = at.x, sy = at.y;
            std::uint8_t* const r0 = row(sy);
            if (!f.open(r0[sx])) continue;
            const int l = f.run_start(r0, sx);
            const int r = f.next_closed(r0, sx, screen_w) - 1;
            fill_bytes(r0 + l, r - l + 1, fill_row::taken);
            top = at_most(top, sy), bottom = at_least(bottom, sy);
            left = at_most(left, l), right = at_least(right, r);
            // A seed at the start of every open run beside the span.
            for (int ny = sy - 1; ny <= sy + 1; ny += 2) {
                if (ny < 0 || ny >= screen_h) continue;
                const std::uint8_t* const rn = row(ny);
                for (int i = f.next_open(rn, l, r + 1); i <= r; i = f.next_open(rn, i, r + 1)) {
                    if (depth == room) {
                        room *= 2;
                        store.resize(room);
                        if (stack == local) std::memcpy(store.data(), local, sizeof local);
                        stack = store.data();
                    }
                    stack[depth++] = {i, ny};
                    i = f.next_closed(rn, i, r + 1);
                }
            }
        }
        // A select on every byte, which the compiler does many at a time.
        const auto fill = static_cast<std::uint8_t>(fill_color_);
        for (int yy = top; yy <= bottom; ++yy) {
            std::uint8_t* const r0 = row(yy);
            for (int i = left; i <= right; ++i) {
                const std::uint8_t v = r0[i];
                r0[i] = v == fill_row::taken ? fill : v;
            }
        }
        forget_rows(top, bottom);
        touched();
    }
    PAGERID_NOTIFY();
}

unsigned framebuffer::imagesize(int x1, int y1, int x2, int y2) const {
    unsigned w = unsigned(std::abs(x2 - x1) + 1), h = unsigned(std::abs(y2 - y1) + 1);
    return 4 + w * h;
}

namespace {
std::atomic<std::uint64_t> images_taken{0};
}

void framebuffer::getimage(int x1, int y1, int x2, int y2, image& out) const {
    std::lock_guard lk(mu_);
    out.taken = ++images_taken;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    out.w = x2 - x1 + 1;
    out.h = y2 - y1 + 1;
    out.px.assign(std::size_t(out.w) * out.h, 0);
    // What lies off the screen stays 0.
    const int c0 = at_least(0, -x1), c1 = at_most(out.w, screen_w - x1);
    if (c0 >= c1) return;
    std::uint8_t* const to = out.px.data();
    for (int yy = at_least(0, -y1); yy < out.h && y1 + yy < screen_h; ++yy) {
        const std::uint8_t* s = pix_ + std::size_t(y1 + yy) * screen_w + (x1 + c0);
        copy_row(to + std::size_t(yy) * out.w + c0, s, std::size_t(c1 - c0));
        copies_[y1 + yy] = {out.taken, yy, x1, c0, c1 - c0};
    }
}

void framebuffer::putimage(int x, int y, const image& img, int op) {
    {
        std::lock_guard lk(mu_);
        // The part of the image on the screen, row by row.
        const int x0 = at_least(0, -x), x1 = at_most(img.w, screen_w - x);
        const int n = x1 - x0;
        const std::uint8_t* const from = img.px.data();
        const int first = at_least(0, -y), end = at_most(img.h, screen_h - y);
        if (op == 0 && img.taken != 0) {
            // A row still there as it was put (or taken) is not copied again.
            const std::uint64_t taken = img.taken;
            const int w = img.w;
            for (int yy = first; n > 0 && yy < end; ++yy) {
                row_copy& known = copies_[y + yy];
                const row_copy put{taken, yy, x, x0, n};
                if (same_copy(known, put)) continue;
                copy_row(pix_ + std::size_t(y + yy) * screen_w + (x + x0), from + std::size_t(yy) * w + x0,
                         std::size_t(n));
                known = put;
            }
        } else {
            for (int yy = first; n > 0 && yy < end; ++yy) {
                std::uint8_t* d = pix_ + std::size_t(y + yy) * screen_w + (x + x0);
                const std::uint8_t* s = from + std::size_t(yy) * img.w + x0;
                copies_[y + yy].taken = 0;
                switch (op) {
                    case 1: for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>((d[i] ^ s[i]) & 15); break;  // XOR
                    case 2: for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>((d[i] | s[i]) & 15); break;  // OR
                    case 3: for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(d[i] & s[i]); break;         // AND
                    case 4: for (int i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(~s[i] & 15); break;          // NOT
                    default: copy_row(d, s, std::size_t(n)); break;                                                   // COPY
                }
            }
        }
        touched();
    }
    PAGERID_NOTIFY();
}
void framebuffer::outtextxy(int x, int y, std::string_view s) {
    {
        std::lock_guard lk(mu_);
        const auto c = static_cast<std::uint8_t>(color_);
        if (!s.empty()) forget_rows(y, y + 7);
        for (unsigned char ch : s) {
            const std::uint8_t* g = font8x8_glyph(ch);
            if (x >= 0 && y >= 0 && x + 8 <= screen_w && y + 8 <= screen_h) {
                // Wholly on the screen: no pixel needs clipping, and a row
                // of the glyph is one 8-pixel word: the ink's bytes take the
                // colour, the others keep what lies beneath.
                const std::uint64_t ink = ones * c;
                for (int r = 0; r < 8; ++r) {
                    if (!g[r]) continue;
                    std::uint8_t* d = pix_ + std::size_t(y + r) * screen_w + x;
                    const std::uint64_t m = row_masks.of[g[r]];
                    std::uint64_t w;
                    __builtin_memcpy(&w, d, 8);
                    w = (w & ~m) | (ink & m);
                    __builtin_memcpy(d, &w, 8);
                }
            } else {
                for (int r = 0; r < 8; ++r)
                    for (int k = 0; k < 8; ++k)
                        if (g[r] & (0x80 >> k)) put_raw(x + k, y + r, color_);
            }
            x += 8;
        }
        touched();
    }
    PAGERID_NOTIFY();
}

void framebuffer::putbits(int x, int y, const std::uint8_t* bits, int wide, int h, int m, int c) {
    {
        std::lock_guard lk(mu_);
        c = clampc(c);
        if (m == 1 && x >= 0 && y >= 0 && x + 8 * wide <= screen_w && y + h <= screen_h) {
            // Wholly on the screen at size 1: each byte is one masked
            // 8-pixel word, as a row of the built-in font is.
            const std::uint64_t ink = ones * static_cast<std::uint8_t>(c);
            if (h > 0) forget_rows(y, y + h - 1);
            for (int r = 0; r < h; ++r)
                for (int b = 0; b < wide; ++b) {
                    const std::uint8_t v = bits[r * wide + b];
                    if (!v) continue;
                    std::uint8_t* d = pix_ + std::size_t(y + r) * screen_w + x + 8 * b;
                    const std::uint64_t mk = row_masks.of[v];
                    std::uint64_t w;
                    __builtin_memcpy(&w, d, 8);
                    w = (w & ~mk) | (ink & mk);
                    __builtin_memcpy(d, &w, 8);
                }
        } else {
            for (int r = 0; r < h; ++r)
                for (int s = 0; s < m; ++s)
                    for (int b = 0; b < wide; ++b)
                        for (int k = 0; k < 8; ++k)
                            if ((bits[r * wide + b] >> (7 - k)) & 1)
                                for (int t = 0; t < m; ++t) put_raw(x + (8 * b + k) * m + t, y + r * m + s, c);
        }
        touched();
    }
    PAGERID_NOTIFY();
}

void framebuffer::cleardevice() {
    {
        std::lock_guard lk(mu_);
        fill_bytes(pix_, screen_w * screen_h, 0);
        forget_rows(0, screen_h - 1);
        touched();
    }
    PAGERID_NOTIFY();
}

framebuffer::snapshot_t framebuffer::snapshot() const {
    std::lock_guard lk(mu_);
    return {px_, bk_, gen_};
}

void framebuffer::copy_pixels(std::vector<std::uint8_t>& out) const {
    std::lock_guard lk(mu_);
    out.resize(px_.size());
    std::memcpy(out.data(), px_.data(), px_.size());
}

std::uint64_t framebuffer::generation() const {
    std::lock_guard lk(mu_);
    return gen_;
}

std::uint32_t framebuffer::shown_rgb(int c) const {
    std::lock_guard lk(mu_);
    c = clampc(c);
    return vga_palette[c == 0 ? bk_ : c];
}

}  // namespace pagerid
