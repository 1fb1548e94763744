#include "window/sdl_icon.hpp"

#include "screen/framebuffer.hpp"

namespace pagerid {

namespace {

// One character a pixel: '.' is transparent, the others colour numbers.
// k 0 black body, g 8 dark grey clip, w 7 light grey frame and keys, b 1 blue
// display, G 10 light green text line, y 14 yellow key.
constexpr const char* icon_rows[icon_size] = {
    "................................",
    "................................",
    "................................",
    "................................",
    ".............gggggg.............",
    "............gggggggg............",
    "............gggggggg............",
    ".....kkkkkkkkkkkkkkkkkkkkkk.....",
    "....kkkkkkkkkkkkkkkkkkkkkkkk....",
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    "...kkkwwwwwwwwwwwwwwwwwwwwkkk...",
    "...kkkwbbbbbbbbbbbbbbbbbbwkkk...",
    "...kkkwbbbbbbbbbbbbbbbbbbwkkk...",
    "...kkkwbGGGGGGGGGGGGGbbbbwkkk...",
    "...kkkwbGGGGGGGGGGGGGbbbbwkkk...",
    "...kkkwbbbbbbbbbbbbbbbbbbwkkk...",
    "...kkkwbbbbbbbbbbbbbbbbbbwkkk...",
    "...kkkwwwwwwwwwwwwwwwwwwwwkkk...",
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    "...kkkkkkkkkkkkkkkkkkkkkkkkkk...",
    "...kkkkkkwwwkkkwwwkkkyyykkkkk...",
    "...kkkkkkwwwkkkwwwkkkyyykkkkk...",
    "...kkkkkkwwwkkkwwwkkkyyykkkkk...",
    "....kkkkkkkkkkkkkkkkkkkkkkkk....",
    ".....kkkkkkkkkkkkkkkkkkkkkk.....",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
    "................................",
};

int colour_of(char c) {
    switch (c) {
    case 'k': return 0;
    case 'b': return 1;
    case 'w': return 7;
    case 'g': return 8;
    case 'G': return 10;
    case 'y': return 14;
    default: return -1;
    }
}

}  // namespace

std::array<std::uint32_t, icon_size * icon_size> icon_pixels() {
    std::array<std::uint32_t, icon_size * icon_size> px{};
    for (int y = 0; y < icon_size; ++y)
        for (int x = 0; x < icon_size; ++x) {
            const int c = colour_of(icon_rows[y][x]);
            px[std::size_t(y * icon_size + x)] = c < 0 ? 0u : 0xFF000000u | vga_palette[c];
        }
    return px;
}

void set_window_icon(SDL_Window* w) {
    auto px = icon_pixels();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.data(), icon_size, icon_size, 32,
                                                        icon_size * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!s) return;  // no icon is no reason to fail
    SDL_SetWindowIcon(w, s);
    SDL_FreeSurface(s);
}

}  // namespace pagerid
