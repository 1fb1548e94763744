#include "draw/frames.hpp"

#include "draw/colours.hpp"
#include "screen/framebuffer.hpp"

namespace pagerid {

namespace {

// A box filled the way every panel is: outline in c, then a flood fill from
// just inside the top-left corner up to that outline.
void filled_box(framebuffer& g, int x1, int y1, int x2, int y2, int c, int seed_x, int seed_y) {
    g.setcolor(c);
    g.rectangle(x1, y1, x2, y2);
    g.setfillstyle(1, c);
    g.floodfill(seed_x, seed_y, c);
}

void filled_box(framebuffer& g, int x1, int y1, int x2, int y2, int c) {
    filled_box(g, x1, y1, x2, y2, c, x1 + 1, y1 + 1);
}

// One-pixel bevel: light on top and left, shade on right and bottom; the
// later lines take the corners.
void bevel(framebuffer& g, int x1, int y1, int x2, int y2, int light, int shade) {
    g.setcolor(light);
    g.line(x1, y1, x2, y1);
    g.line(x1, y1, x1, y2);
    g.setcolor(shade);
    g.line(x2, y1, x2, y2);
    g.line(x1, y2, x2, y2);
}

}  // namespace

void item(framebuffer& g, int x1, int y1, int x2, int y2) {
    filled_box(g, x1, y1, x2, y2, colour::light_grey);
    bevel(g, x1, y1, x2, y2, colour::white, colour::dark_grey);
}

void item1(framebuffer& g, int x1, int y1, int x2, int y2) {
    filled_box(g, x1, y1, x2, y2, colour::light_grey);
    bevel(g, x1, y1, x2, y2, colour::dark_grey, colour::white);
}

void itemm(framebuffer& g, int x1, int y1, int x2, int y2) {
    filled_box(g, x1, y1, x2, y2, colour::light_grey);
    kuan(g, x1, y1, x2, y2);
}

void kuan(framebuffer& g, int x1, int y1, int x2, int y2) {
    // White first: outer top and left, inner right and bottom; then dark
    // grey: inner top and left, outer right and bottom.
    g.setcolor(colour::white);
    g.line(x1, y1, x2, y1);
    g.line(x1, y1, x1, y2);
    g.line(x2 - 3, y1 + 3, x2 - 3, y2 - 3);
    g.line(x1 + 3, y2 - 3, x2 - 3, y2 - 3);
    g.setcolor(colour::dark_grey);
    g.line(x1 + 3, y1 + 3, x2 - 3, y1 + 3);
    g.line(x1 + 3, y1 + 3, x1 + 3, y2 - 3);
    g.line(x2, y1, x2, y2);
    g.line(x1, y2, x2, y2);
}

void kuan1(framebuffer& g, int x1, int y1, int x2, int y2) {
    g.setcolor(colour::light_grey);
    g.line(x1, y1, x2, y1);
    g.line(x1 + 1, y1 + 1, x2 - 1, y1 + 1);
    g.line(x1, y1, x1, y2);
    g.line(x1 + 1, y1 + 1, x1 + 1, y2 - 1);
    g.setcolor(colour::white);
    g.line(x2, y1, x2, y2);
    g.line(x2 - 1, y1 + 1, x2 - 1, y2 - 1);
    g.line(x1, y2, x2, y2);
    g.line(x1 + 1, y2 - 1, x2 - 1, y2 - 1);
}

void item_black(framebuffer& g, int x1, int y1, int x2, int y2) {
    filled_box(g, x1, y1, x2, y2, colour::blue);
    // Blue already inside the box stops the flood fill; the bar covers it all.
    g.bar(x1, y1, x2, y2);
}

void mesgbar(framebuffer& g) { filled_box(g, 8, 323, 431, 448, colour::black, 20, 340); }

void percent(framebuffer& g, int x, int y) { filled_box(g, x, y, x + 24, y + 16, colour::light_green); }

void percent1(framebuffer& g, int x, int y, int m) { filled_box(g, x, y, x + m, y + 16, colour::light_green); }

void progress_square(framebuffer& g, int j) {
    if (j % 4 == 0) percent(g, 50 + 6 * j, 455);
}

}  // namespace pagerid
