#include "screen/framebuffer.hpp"

#include <algorithm>
#include <cstdlib>

namespace pagerid {

const std::uint32_t vga_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {
int clampc(int c) { return c & 15; }
bool inside(int x, int y) { return x >= 0 && y >= 0 && x < screen_w && y < screen_h; }
}  // namespace

framebuffer::framebuffer() : px_(std::size_t(screen_w) * screen_h, 0) {}

void framebuffer::touched() {
    ++gen_;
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
    if (inside(x, y)) px_[std::size_t(y) * screen_w + x] = static_cast<std::uint8_t>(c);
}

void framebuffer::hline_raw(int x1, int x2, int y, int c) {
    if (y < 0 || y >= screen_h) return;
    if (x1 > x2) std::swap(x1, x2);
    x1 = std::max(x1, 0);
    x2 = std::min(x2, screen_w - 1);
    if (x1 > x2) return;
    std::fill(px_.begin() + std::ptrdiff_t(y) * screen_w + x1,
              px_.begin() + std::ptrdiff_t(y) * screen_w + x2 + 1, static_cast<std::uint8_t>(c));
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
    return px_[std::size_t(y) * screen_w + x];
}

void framebuffer::line(int x1, int y1, int x2, int y2) {
    {
        std::lock_guard lk(mu_);
        if (y1 == y2) {
            hline_raw(x1, x2, y1, color_);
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
        for (int y = std::max(y1, 0); y <= std::min(y2, screen_h - 1); ++y)
            hline_raw(x1, x2, y, fill_color_);
        touched();
    }
    PAGERID_NOTIFY();
}

void framebuffer::floodfill(int x, int y, int border) {
    {
        std::lock_guard lk(mu_);
        border = clampc(border);
        auto at = [&](int xx, int yy) -> std::uint8_t& {
            return px_[std::size_t(yy) * screen_w + xx];
        };
        if (!inside(x, y) || at(x, y) == border) return;
        // Scanline fill with an explicit stack; a visited map keeps pixels that
        // already hold the fill colour from being taken twice.
        std::vector<std::uint8_t> seen(px_.size(), 0);
        std::vector<std::pair<int, int>> stack;
        stack.emplace_back(x, y);
        auto open = [&](int xx, int yy) {
            return at(xx, yy) != border && !seen[std::size_t(yy) * screen_w + xx];
        };
        while (!stack.empty()) {
            auto [sx, sy] = stack.back();
            stack.pop_back();
            if (!open(sx, sy)) continue;
            int l = sx, r = sx;
            while (l > 0 && open(l - 1, sy)) --l;
            while (r < screen_w - 1 && open(r + 1, sy)) ++r;
            for (int i = l; i <= r; ++i) {
                seen[std::size_t(sy) * screen_w + i] = 1;
                at(i, sy) = static_cast<std::uint8_t>(fill_color_);
            }
            for (int ny : {sy - 1, sy + 1}) {
                if (ny < 0 || ny >= screen_h) continue;
                bool run = false;
                for (int i = l; i <= r; ++i) {
                    bool o = open(i, ny);
                    if (o && !run) stack.emplace_back(i, ny);
                    run = o;
                }
            }
        }
        touched();
    }
    PAGERID_NOTIFY();
}

unsigned framebuffer::imagesize(int x1, int y1, int x2, int y2) const {
    unsigned w = unsigned(std::abs(x2 - x1) + 1), h = unsigned(std::abs(y2 - y1) + 1);
    return 4 + w * h;
}

void framebuffer::getimage(int x1, int y1, int x2, int y2, image& out) const {
    std::lock_guard lk(mu_);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    out.w = x2 - x1 + 1;
    out.h = y2 - y1 + 1;
    out.px.assign(std::size_t(out.w) * out.h, 0);
    for (int yy = 0; yy < out.h; ++yy)
        for (int xx = 0; xx < out.w; ++xx)
            if (inside(x1 + xx, y1 + yy))
                out.px[std::size_t(yy) * out.w + xx] =
                    px_[std::size_t(y1 + yy) * screen_w + x1 + xx];
}

void framebuffer::putimage(int x, int y, const image& img, int op) {
    {
        std::lock_guard lk(mu_);
        for (int yy = 0; yy < img.h; ++yy)
            for (int xx = 0; xx < img.w; ++xx) {
                if (!inside(x + xx, y + yy)) continue;
                auto& d = px_[std::size_t(y + yy) * screen_w + x + xx];
                std::uint8_t s = img.px[std::size_t(yy) * img.w + xx];
                switch (op) {
                    case 1: d = static_cast<std::uint8_t>((d ^ s) & 15); break;   // XOR
                    case 2: d = static_cast<std::uint8_t>((d | s) & 15); break;   // OR
                    case 3: d = static_cast<std::uint8_t>(d & s); break;          // AND
                    case 4: d = static_cast<std::uint8_t>(~s & 15); break;        // NOT
                    default: d = s; break;                                         // COPY
                }
            }
        touched();
    }
    PAGERID_NOTIFY();
}

void framebuffer::outtextxy(int x, int y, std::string_view s) {
    {
        std::lock_guard lk(mu_);
        for (unsigned char ch : s) {
            const std::uint8_t* g = font8x8_glyph(ch);
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 8; ++k)
                    if (g[r] & (0x80 >> k)) put_raw(x + k, y + r, color_);
            x += 8;
        }
        touched();
    }
    PAGERID_NOTIFY();
}

void framebuffer::cleardevice() {
    {
        std::lock_guard lk(mu_);
        std::fill(px_.begin(), px_.end(), 0);
        touched();
    }
    PAGERID_NOTIFY();
}

framebuffer::snapshot_t framebuffer::snapshot() const {
    std::lock_guard lk(mu_);
    return {px_, bk_, gen_};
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
