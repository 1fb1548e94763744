/*
 * Checks the drawing surface by drawing through its calls, reading every relevant pixel back with
 * getpixel and comparing it with an expectation worked out in the test. Shapes, flood fills and
 * images put back over later drawing run as parameter tables; text, bit pictures, palette and
 * image modes have tests of their own. Colour and fill style are state held by the framebuffer, so
 * they have to be set before the call that uses them, and each case starts from a fresh, all-zero
 * screen. Much of the table data sits on or across the screen edges, where clipping decides the
 * result.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "screen/framebuffer.hpp"

using namespace pagerid;

namespace {

// Where colour c lies on the screen: its bounding box and pixel count.
struct extent {
    // An empty box starts inside out, with the minima past the far edge and the maxima at -1, so
    // the first match sets all four. A colour that is nowhere on the screen leaves these defaults,
    // which is why the cases drawn wholly off the screen expect a plain {}.
    int x1 = screen_w, y1 = screen_h, x2 = -1, y2 = -1;
    long count = 0;
    bool operator==(const extent&) const = default;
};

// Scans the whole screen, so stray pixels far from the shape widen the box or raise the count. The
// corners are inclusive.
extent extent_of(const framebuffer& fb, int c) {
    extent e;
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x)
            if (fb.getpixel(x, y) == c) {
                e.x1 = std::min(e.x1, x);
                e.y1 = std::min(e.y1, y);
                e.x2 = std::max(e.x2, x);
                e.y2 = std::max(e.y2, y);
                ++e.count;
            }
    return e;
}

long count_of(const framebuffer& fb, int c) { return extent_of(fb, c).count; }

// Lets a failed comparison print the box and count instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const extent& e) {
    return os << "(" << e.x1 << "," << e.y1 << ")-(" << e.x2 << "," << e.y2 << ") x" << e.count;
}

// Both differ from each other and from the blank screen's 0, so a shape drawn with the wrong one
// of the two settings is noticed.
constexpr int line_colour = 4, fill_colour = 2;

// One drawing call and the exact area it must cover; colour selects whether the line or the fill
// setting is looked for.
struct shape_case {
    const char* name;
    std::function<void(framebuffer&)> draw;
    int colour;  // what the shape is drawn in
    extent want;
};
// GoogleTest finds this by argument lookup and shows the case name, as the std::function member
// has no useful printed form.
void PrintTo(const shape_case& c, std::ostream* os) { *os << c.name; }

}  // namespace

class FramebufferShapes : public ::testing::TestWithParam<shape_case> {};

TEST_P(FramebufferShapes, CoversExactlyTheInclusiveBoxClippedToTheScreen) {
    const auto& tc = GetParam();
    framebuffer fb;
    fb.setcolor(line_colour);
    fb.setfillstyle(1, fill_colour);
    tc.draw(fb);
    // Box and count are both needed: an outline and a solid bar from (10,10) to (20,15) share a
    // box, but have 30 and 66 pixels.
    EXPECT_EQ(extent_of(fb, tc.colour), tc.want);
    // What is not the shape must still be 0, so the zero pixels and the shape's must add up to 640
    // * 480 = 307200.
    EXPECT_EQ(count_of(fb, 0) + tc.want.count, long(screen_w) * screen_h)
        << "something else was drawn";
}

// Ends are inclusive, so a line from 10 to 30 has 21 pixels. A rectangle counts its corners once,
// with the rows: two rows of 11 and two sides of 4 make 30. Clipping cuts a shape without moving
// its edges: the rectangle from (-10,-10) to (10,10) keeps only its right and bottom sides, 11 +
// 11 pixels less the shared corner, which is 21, and draws nothing along the screen edge.
INSTANTIATE_TEST_SUITE_P(
    Table, FramebufferShapes,
    ::testing::Values(
        shape_case{"hline", [](framebuffer& g) { g.line(10, 20, 30, 20); }, line_colour,
                   {10, 20, 30, 20, 21}},
        shape_case{"hline_backwards", [](framebuffer& g) { g.line(30, 20, 10, 20); },
                   line_colour, {10, 20, 30, 20, 21}},
        shape_case{"vline", [](framebuffer& g) { g.line(5, 5, 5, 9); }, line_colour,
                   {5, 5, 5, 9, 5}},
        shape_case{"vline_upwards", [](framebuffer& g) { g.line(5, 9, 5, 5); }, line_colour,
                   {5, 5, 5, 9, 5}},
        shape_case{"rectangle", [](framebuffer& g) { g.rectangle(10, 10, 20, 15); },
                   line_colour, {10, 10, 20, 15, 2 * 11 + 2 * 4}},
        shape_case{"rectangle_corners_swapped", [](framebuffer& g) { g.rectangle(20, 15, 10, 10); },
                   line_colour, {10, 10, 20, 15, 30}},
        shape_case{"rectangle_one_pixel", [](framebuffer& g) { g.rectangle(3, 3, 3, 3); },
                   line_colour, {3, 3, 3, 3, 1}},
        shape_case{"whole_screen_rectangle", [](framebuffer& g) { g.rectangle(0, 0, 639, 479); },
                   line_colour, {0, 0, 639, 479, 2 * 640 + 2 * 478}},
        shape_case{"bar_in_fill_colour", [](framebuffer& g) { g.bar(10, 10, 20, 15); },
                   fill_colour, {10, 10, 20, 15, 11 * 6}},
        shape_case{"line_off_left", [](framebuffer& g) { g.line(-5, 0, 5, 0); }, line_colour,
                   {0, 0, 5, 0, 6}},
        shape_case{"line_off_bottom_right", [](framebuffer& g) { g.line(630, 479, 650, 479); },
                   line_colour, {630, 479, 639, 479, 10}},
        shape_case{"vline_off_both_ends", [](framebuffer& g) { g.line(639, -20, 639, 500); },
                   line_colour, {639, 0, 639, 479, 480}},
        shape_case{"vlines_beside_the_screen",
                   [](framebuffer& g) {
                       // One column outside on either side; a clip that pulled coordinates back to
                       // the edge would draw a line here.
                       g.line(-1, 5, -1, 9);
                       g.line(640, 5, 640, 9);
                   },
                   line_colour, {}},
        shape_case{"rectangle_off_top_left", [](framebuffer& g) { g.rectangle(-10, -10, 10, 10); },
                   line_colour, {0, 0, 10, 10, 21}},
        shape_case{"bar_off_bottom_right", [](framebuffer& g) { g.bar(600, 450, 700, 500); },
                   fill_colour, {600, 450, 639, 479, 40 * 30}},
        shape_case{"putpixel_off_screen",
                   [](framebuffer& g) {
                       // Each point is one step beyond a different edge. Taken as a row-major
                       // index without a check, (640,0) would land on (0,1) and raise the count
                       // above 1. The first pair fixes the element type for the other three.
                       for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, 480}, {0, -1}})
                           g.putpixel(x, y, 9);
                       // The last pixel on the screen must still be drawn, so the case also fails
                       // if nothing is drawn at all.
                       g.putpixel(639, 479, 9);
                   },
                   9, {639, 479, 639, 479, 1}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Framebuffer, GetpixelOutsideTheScreenIsMinusOne) {
    framebuffer fb;
    // -1 lies outside the colour numbers 0 to 15, so a caller can tell it from a pixel.
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {640, 0}, {0, 480}}) EXPECT_EQ(fb.getpixel(x, y), -1);
    EXPECT_EQ(fb.getpixel(639, 479), 0);
}

namespace {

// A picture, a seed and a predicate for the pixels that must be filled. Where the predicate is
// false, the pixel must keep what the setup drew.
struct fill_case {
    const char* name;
    std::function<void(framebuffer&)> setup;  // draws in colour 15 unless it says otherwise
    int seed_x, seed_y;
    std::function<bool(int x, int y)> filled;  // where colour 4 must end up
};
void PrintTo(const fill_case& c, std::ostream* os) { *os << c.name; }

bool in_box(int x, int y, int x1, int y1, int x2, int y2) {
    return x >= x1 && x <= x2 && y >= y1 && y <= y2;
}

}  // namespace

class FramebufferFlood : public ::testing::TestWithParam<fill_case> {};

TEST_P(FramebufferFlood, FillsTheConnectedAreaUpToTheBorderColour) {
    const auto& tc = GetParam();
    framebuffer fb;
    // Set ahead of the setup, so that a case draws borders without choosing a colour, and one that
    // wants another switches by itself.
    fb.setcolor(15);
    tc.setup(fb);
    // Taken after the setup and before the fill, row by row, so pixel (x,y) is at y * 640 + x.
    std::vector<int> before;
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x) before.push_back(fb.getpixel(x, y));
    fb.setfillstyle(1, 4);
    // The last argument is the border colour; the paint is the 4 from the fill style. Only 15
    // stops the fill, whatever other colours it meets.
    fb.floodfill(tc.seed_x, tc.seed_y, 15);
    long wrong = 0;
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x) {
            const int want = tc.filled(x, y) ? 4 : before[std::size_t(y) * screen_w + x];
            // The increment runs only for a mismatch, so wrong counts all of them while just the
            // first five are printed. Without that limit a failed fill could report 307200 pixels.
            if (fb.getpixel(x, y) != want && wrong++ < 5) {
                ADD_FAILURE() << "(" << x << "," << y << ") is " << fb.getpixel(x, y) << ", want "
                              << want;
            }
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FramebufferFlood,
    ::testing::Values(
        fill_case{"inside_a_rectangle", [](framebuffer& g) { g.rectangle(100, 100, 200, 150); },
                  101, 101, [](int x, int y) { return in_box(x, y, 101, 101, 199, 149); }},
        fill_case{"whole_empty_screen", [](framebuffer&) {}, 320, 240,
                  [](int, int) { return true; }},
        fill_case{"seed_on_the_border", [](framebuffer& g) { g.rectangle(100, 100, 200, 150); },
                  100, 120, [](int, int) { return false; }},
        fill_case{"seed_off_screen", [](framebuffer&) {}, 640, 10,
                  [](int, int) { return false; }},
        fill_case{"other_colours_are_painted_over",
                  [](framebuffer& g) {
                      g.rectangle(100, 100, 200, 150);
                      g.setcolor(2);
                      // Spans the inside from wall to wall and cuts off the lower part, so a fill
                      // that stopped at any change of colour would not get past row 125.
                      g.line(101, 125, 199, 125);
                      g.putpixel(150, 110, 0);
                  },
                  101, 101, [](int x, int y) { return in_box(x, y, 101, 101, 199, 149); }},
        fill_case{"fill_colour_inside_does_not_stop_it",
                  [](framebuffer& g) {
                      g.rectangle(100, 100, 200, 150);
                      g.setcolor(4);
                      // A full-height wall in the paint colour. A fill that took colour 4 to mean
                      // already done would leave columns 151 to 199 untouched, as the seed is at
                      // the left.
                      g.line(150, 101, 150, 149);
                  },
                  101, 101, [](int x, int y) { return in_box(x, y, 101, 101, 199, 149); }},
        fill_case{"reaches_last_column_and_row",
                  [](framebuffer& g) {
                      // Two lines cut off the bottom right corner, 39 by 79 pixels. The screen's
                      // own edges close the other two sides.
                      g.line(600, 0, 600, 479);
                      g.line(601, 400, 639, 400);
                  },
                  620, 450, [](int x, int y) { return in_box(x, y, 601, 401, 639, 479); }},
        fill_case{"reaches_first_column_and_row", [](framebuffer& g) { g.line(30, 0, 30, 479); },
                  10, 10, [](int x, int) { return x < 30; }},
        // Walls every fourth column with a gap alternately at the bottom and
        // the top: one path snaking over the whole screen.
        fill_case{"serpentine_over_the_whole_screen",
                  [](framebuffer& g) {
                      // Walls stand at x = 2, 6, 10 and so on to 638. Even k leaves row 479 open
                      // and odd k row 0, so the fill must run the full height between each pair of
                      // walls.
                      for (int x = 2, k = 0; x < screen_w; x += 4, ++k)
                          k % 2 ? g.line(x, 1, x, 479) : g.line(x, 0, x, 478);
                  },
                  0, 0,
                  [](int x, int y) {
                      const bool wall_column = x >= 2 && (x - 2) % 4 == 0;
                      // Follows the drawing loop: x = 2 gives 0, so its gap is at 479; x = 6 gives
                      // 1, so its gap is at 0.
                      const int gap = ((x - 2) / 4) % 2 ? 0 : 479;
                      return !wall_column || y == gap;
                  }},
        // Every other pixel of every other row is border: many short runs.
        fill_case{"comb_of_single_pixels",
                  [](framebuffer& g) {
                      // Border dots sit where x and y are both odd. The even rows stay open and
                      // join everything, while an odd row breaks into 320 runs of one pixel.
                      for (int y = 1; y < screen_h; y += 2)
                          for (int x = 1; x < screen_w; x += 2) g.putpixel(x, y, 15);
                  },
                  0, 0, [](int x, int y) { return !(x % 2 == 1 && y % 2 == 1); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Framebuffer, ImageCopiesBackUnchangedAtAnyPlaceClippedAtTheEdges) {
    framebuffer fb;
    // Next-door pixels differ by 7 across and 3 down, modulo 16, so a copy shifted by one row or
    // column cannot pass.
    for (int y = 20; y <= 35; ++y)
        for (int x = 10; x <= 29; ++x) fb.putpixel(x, y, (x * 7 + y * 3) % 16);
    // Only a lower bound of one unit per pixel, 320 here, is required.
    EXPECT_GE(fb.imagesize(10, 20, 29, 35), 20u * 16u);
    image img;
    fb.getimage(10, 20, 29, 35, img);
    ASSERT_EQ(img.w, 20);
    ASSERT_EQ(img.h, 16);

    // Copy mode: colour 0 in the image overwrites, it is not transparent.
    fb.setfillstyle(1, 7);
    // Covers the source area too, so whatever pattern appears afterwards came out of img.
    fb.bar(0, 0, 639, 479);
    fb.putimage(10, 20, img, 0);
    fb.putimage(300, 200, img, 0);
    fb.putimage(630, 470, img, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const int want = ((x + 10) * 7 + (y + 20) * 3) % 16;
            ASSERT_EQ(fb.getpixel(10 + x, 20 + y), want) << x << "," << y;
            ASSERT_EQ(fb.getpixel(300 + x, 200 + y), want) << x << "," << y;
            // Only the top left 10 by 10 part of the copy at (630,470) is on the screen.
            if (x < 10 && y < 10) {
                ASSERT_EQ(fb.getpixel(630 + x, 470 + y), want) << x << "," << y;
            }
        }
    // Neighbours just beside the copies must still show the bar, so the copies are no wider than
    // the image.
    EXPECT_EQ(fb.getpixel(9, 20), 7);
    EXPECT_EQ(fb.getpixel(30, 35), 7);
    EXPECT_EQ(fb.getpixel(320, 200), 7);
    EXPECT_EQ(fb.getpixel(629, 479), 7);
}

TEST(Framebuffer, SetbkcolorChangesWhatColourZeroShowsNotThePixels) {
    framebuffer fb;
    fb.putpixel(3, 3, 0);
    fb.setbkcolor(1);
    fb.setcolor(0);
    // With background 1 set, drawing in colour 0 must still store 0; only shown_rgb turns it into
    // the background's colour.
    fb.line(5, 5, 9, 5);
    EXPECT_EQ(fb.getpixel(3, 3), 0);
    EXPECT_EQ(fb.getpixel(7, 5), 0);
    EXPECT_EQ(fb.getbkcolor(), 1);
    // Entry 0 shows what entry 1 shows, while entry 1 keeps its own colour.
    EXPECT_EQ(fb.shown_rgb(0), 0x0000AAu);
    EXPECT_EQ(fb.shown_rgb(1), 0x0000AAu);
    EXPECT_EQ(fb.shown_rgb(7), 0xAAAAAAu);
    EXPECT_EQ(fb.shown_rgb(15), 0xFFFFFFu);
}

TEST(Framebuffer, OuttextxyDrawsOnlyTheGlyphDotsEightPixelsApart) {
    framebuffer fb;
    fb.setfillstyle(1, 7);
    // A ground of 7 with a margin round the text makes visible any dot the text clears instead of
    // leaving alone.
    fb.bar(90, 90, 130, 120);
    fb.setcolor(14);
    fb.settextstyle(0, 0, 1);
    fb.outtextxy(100, 100, "Ag");
    // The expectation uses the font table itself, so this checks placement, spacing and bit order,
    // not the glyph shapes.
    const std::uint8_t* glyphs[] = {font8x8_glyph('A'), font8x8_glyph('g')};
    for (int y = 90; y <= 120; ++y)
        for (int x = 90; x <= 130; ++x) {
            int want = 7;
            const int cell = (x - 100) / 8;
            // The range tests come first because cell is -1 at x = 92 and 2 at x = 116, neither an
            // index into glyphs. The top bit is the leftmost dot: x = 100 tests 0x80 and x = 107
            // tests 0x01.
            if (x >= 100 && x < 116 && y >= 100 && y < 108 &&
                (glyphs[cell][y - 100] & (0x80 >> ((x - 100) % 8))))
                want = 14;
            ASSERT_EQ(fb.getpixel(x, y), want) << x << "," << y;
        }
}

TEST(Framebuffer, BlockCharacterIsASolidSquareAndClips) {
    // The glyph is 8 by 8. At (636,476) and (-4,-4) a 4 by 4 corner stays, 16 pixels; at x = 640
    // nothing does, which the default extent expresses.
    struct {
        int x, y;
        extent want;
    } cases[] = {
        {200, 100, {200, 100, 207, 107, 64}},
        {636, 476, {636, 476, 639, 479, 16}},
        {-4, -4, {0, 0, 3, 3, 16}},
        {640, 100, {}},
    };
    for (const auto& tc : cases) {
        framebuffer fb;
        fb.setcolor(10);
        fb.outtextxy(tc.x, tc.y, "\xDB");
        EXPECT_EQ(extent_of(fb, 10), tc.want) << tc.x << "," << tc.y;
    }
}

TEST(Font8x8, PrintableGlyphsAreInkedAndAllDifferent) {
    std::set<std::vector<std::uint8_t>> shapes;
    // Starts after the space, whose glyph is blank.
    for (int c = 0x21; c <= 0x7E; ++c) {
        const std::uint8_t* g = font8x8_glyph(static_cast<std::uint8_t>(c));
        std::vector<std::uint8_t> rows(g, g + 8);
        EXPECT_NE(rows, std::vector<std::uint8_t>(8, 0)) << "blank glyph for " << char(c);
        // The set refuses a row pattern it already holds, so second is false for a duplicate.
        EXPECT_TRUE(shapes.insert(rows).second) << char(c) << " looks like an earlier glyph";
    }
}

TEST(Font8x8, BlankExceptPrintablesDelAndTheBlock) {
    // An int counter, because a byte could never reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) {
        const std::uint8_t* g = font8x8_glyph(static_cast<std::uint8_t>(c));
        const std::vector<std::uint8_t> rows(g, g + 8);
        // Tested first, since 0xDB would also meet the c >= 0x80 condition below.
        if (c == 0xDB) {
            EXPECT_EQ(rows, std::vector<std::uint8_t>(8, 0xFF));
        } else if (c == 0x20 || c >= 0x80) {
            EXPECT_EQ(rows, std::vector<std::uint8_t>(8, 0)) << "code " << c;
        }
    }
}

// Images taken and put across every edge and corner, in every mode: each
// pixel as BGI gives it (off the screen: 0 when taken, nothing when put).
TEST(Framebuffer, ImagesAcrossTheEdgesInEveryModeClipPixelByPixel) {
    // Top left corners for a 20 by 16 image. The last two lie wholly off the screen, (300,200)
    // wholly on it, and the rest cross one corner each.
    const int places[][2] = {{-7, -5}, {630, -3}, {-4, 470}, {625, 472}, {300, 200}, {-30, 100}, {700, 10}};
    for (const auto& at : places) {
        for (int op = 0; op <= 4; ++op) {
            framebuffer fb;
            for (int y = 0; y < screen_h; ++y)
                for (int x = 0; x < screen_w; ++x) fb.putpixel(x, y, (x * 5 + y * 11) % 16);
            image img;
            fb.getimage(at[0], at[1], at[0] + 19, at[1] + 15, img);
            // The image keeps its full size even when part or all of it was off the screen;
            // clipping shows only as zeros in it.
            ASSERT_EQ(img.w, 20);
            ASSERT_EQ(img.h, 16);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 20; ++x) {
                    const int got = fb.getpixel(at[0] + x, at[1] + y);
                    ASSERT_EQ(img.px[std::size_t(y * 20 + x)], got < 0 ? 0 : got) << at[0] << "," << at[1];
                }
            // Put a different picture at a mirrored place and check every pixel.
            image src;
            src.w = 20;
            src.h = 16;
            for (int i = 0; i < 320; ++i) src.px.push_back(std::uint8_t((i * 3 + 1) % 16));
            // The shift makes the put clip by other amounts than the take: (-7,-5) becomes
            // (-4,-7).
            const int px = at[0] + 3, py = at[1] - 2;
            std::vector<int> before(std::size_t(screen_w) * screen_h);
            for (int y = 0; y < screen_h; ++y)
                for (int x = 0; x < screen_w; ++x) before[std::size_t(y * screen_w + x)] = fb.getpixel(x, y);
            fb.putimage(px, py, src, op);
            for (int y = 0; y < screen_h; ++y)
                for (int x = 0; x < screen_w; ++x) {
                    const int d = before[std::size_t(y * screen_w + x)];
                    int want = d;
                    const int ix = x - px, iy = y - py;
                    if (ix >= 0 && ix < 20 && iy >= 0 && iy < 16) {
                        const int s = src.px[std::size_t(iy * 20 + ix)];
                        // Modes 1 to 4 are xor, or, and, and inverted source; 0 copies. With d = 5
                        // and s = 3 they give 6, 7, 1, 12 and 3. The inversion needs the mask, as
                        // ~3 is -4 and only its low four bits make 12.
                        want = op == 1 ? (d ^ s) & 15 : op == 2 ? (d | s) & 15 : op == 3 ? d & s : op == 4 ? ~s & 15 : s;
                    }
                    ASSERT_EQ(fb.getpixel(x, y), want) << "op " << op << " at " << px << "," << py << ": " << x << "," << y;
                }
        }
    }
}

namespace {

// Something drawn over a region that an image of it is then put back on.
struct overdraw_case {
    const char* name;
    int x, y;  // the region's top-left corner; it is 60 x 24
    // The saved image is passed in so that a case can put that same object elsewhere or in another
    // mode.
    std::function<void(framebuffer&, const image&)> draw;
    // Null by default, so rows that need no special ground leave it out.
    std::function<void(framebuffer&)> prepare = nullptr;  // drawn before the region is taken
};
void PrintTo(const overdraw_case& c, std::ostream* os) { *os << c.name; }

// Moving by one row or one column changes every pixel of this pattern, so a slipped copy shows.
void patterned(framebuffer& fb) {
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x) fb.putpixel(x, y, (x * 5 + y * 11) % 16);
}

// Row by row, the same order as image::px, but always as wide as the screen.
std::vector<int> pixels_of(const framebuffer& fb) {
    std::vector<int> v(std::size_t(screen_w) * screen_h);
    for (int y = 0; y < screen_h; ++y)
        for (int x = 0; x < screen_w; ++x) v[std::size_t(y * screen_w + x)] = fb.getpixel(x, y);
    return v;
}

}  // namespace

class FramebufferPutBack : public ::testing::TestWithParam<overdraw_case> {};

// The message area is an image put back before every key; whatever was drawn
// on it since, however it was drawn, must be gone again, and nothing else
// may change.
TEST_P(FramebufferPutBack, ImagePutAgainUndoesWhateverWasDrawnOverIt) {
    const auto& tc = GetParam();
    constexpr int w = 60, h = 24;
    framebuffer fb;
    patterned(fb);
    if (tc.prepare) tc.prepare(fb);
    image saved;
    // Corners are inclusive, hence the -1 for exactly 60 by 24 pixels.
    fb.getimage(tc.x, tc.y, tc.x + w - 1, tc.y + h - 1, saved);
    const std::vector<int> original = pixels_of(fb);
    // Put it back once on the untouched screen, then draw and put it back again.
    fb.putimage(tc.x, tc.y, saved, 0);
    // Putting an image where it was taken must change nothing, including when part of it was off
    // the screen.
    ASSERT_EQ(pixels_of(fb), original);
    // Set after prepare, which may leave other colours behind. The flood fill case thus paints
    // with 9.
    fb.setcolor(3);
    fb.setfillstyle(1, 9);
    tc.draw(fb, saved);
    // Begins as the screen after drawing; only the region is then replaced. What a case drew
    // beyond the region must therefore survive the put.
    std::vector<int> want = pixels_of(fb);
    // A case that drew nothing would pass whatever the put did.
    ASSERT_NE(want, original) << "the case draws nothing";
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            const int x = tc.x + xx, y = tc.y + yy;
            // The region at (-20,-10) has pixels with no place on the screen, which must not be
            // written into the expectation.
            if (x >= 0 && y >= 0 && x < screen_w && y < screen_h)
                want[std::size_t(y * screen_w + x)] = saved.px[std::size_t(yy * w + xx)];
        }
    // The same object goes to the same place a second time, so a put that assumed the screen still
    // held it would leave the drawing there.
    fb.putimage(tc.x, tc.y, saved, 0);
    EXPECT_EQ(pixels_of(fb), want);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOfDrawing, FramebufferPutBack,
    ::testing::Values(
        overdraw_case{"pixel", 100, 200, [](framebuffer& g, const image&) { g.putpixel(130, 223, 1); }},
        overdraw_case{"horizontal_line", 100, 200, [](framebuffer& g, const image&) { g.line(90, 210, 300, 210); }},
        overdraw_case{"slanted_line", 100, 200, [](framebuffer& g, const image&) { g.line(95, 190, 170, 230); }},
        overdraw_case{"rectangle", 100, 200, [](framebuffer& g, const image&) { g.rectangle(120, 205, 140, 215); }},
        overdraw_case{"bar", 100, 200, [](framebuffer& g, const image&) { g.bar(150, 221, 400, 300); }},
        overdraw_case{"flood_fill", 100, 200, [](framebuffer& g, const image&) { g.floodfill(110, 210, 15); },
                      [](framebuffer& g) {
                          // A box of one colour, so that the fill spreads over it.
                          g.setcolor(15);
                          // Drawn before the region is saved, so the box belongs to what must come
                          // back and the fill is what must vanish. The border of 15 keeps the fill
                          // within 35 by 9 pixels.
                          g.rectangle(104, 204, 140, 214);
                          g.setfillstyle(1, 3);
                          g.bar(105, 205, 139, 213);
                      }},
        overdraw_case{"text", 100, 200, [](framebuffer& g, const image&) { g.outtextxy(104, 216, "HELP"); }},
        overdraw_case{"bitmap", 100, 200,
                      [](framebuffer& g, const image&) {
                          // Two rows of two bytes, 16 dots wide, drawn at size 1 in colour 5.
                          const std::uint8_t dots[4] = {0x81, 0x42, 0xFF, 0x18};
                          g.putbits(120, 215, dots, 2, 2, 1, 5);
                      }},
        overdraw_case{"text_across_the_edge", 600, 456,
                      [](framebuffer& g, const image&) { g.outtextxy(630, 475, "AB"); }},
        overdraw_case{"clear", 100, 200, [](framebuffer& g, const image&) { g.cleardevice(); }},
        overdraw_case{"xor_image", 100, 200,
                      [](framebuffer& g, const image& im) { g.putimage(100, 200, im, 1); }},
        overdraw_case{"not_image", 100, 200,
                      [](framebuffer& g, const image& im) { g.putimage(100, 200, im, 4); }},
        overdraw_case{"itself_elsewhere", 100, 200,
                      [](framebuffer& g, const image& im) { g.putimage(103, 205, im, 0); }},
        overdraw_case{"a_copy_moved_by_a_row", 100, 200,
                      [](framebuffer& g, const image& im) {
                          // A distinct object with equal pixels, put one row lower, overlaps all
                          // but one row of the region.
                          image copy = im;
                          g.putimage(100, 201, copy, 0);
                      }},
        overdraw_case{"another_image", 100, 200,
                      [](framebuffer& g, const image&) {
                          image other;
                          // As large as the region but taken from elsewhere, so size alone cannot
                          // identify the saved image.
                          g.getimage(301, 300, 360, 323, other);
                          g.putimage(110, 190, other, 0);
                      }},
        overdraw_case{"taken_again_after_a_change", 100, 200,
                      [](framebuffer& g, const image&) {
                          image again;
                          // The pattern has 12 at this point. The screen and the new image agree
                          // on 0 afterwards, yet putting the older image must bring the 12 back.
                          g.putpixel(101, 201, 0);
                          g.getimage(100, 200, 159, 223, again);
                          g.putimage(100, 200, again, 0);
                      }},
        overdraw_case{"region_across_the_corner", -20, -10,
                      [](framebuffer& g, const image&) { g.bar(0, 0, 50, 20); }}),
    [](const auto& p) { return std::string(p.param.name); });

// An image taken on one screen and put on another that never held it.
TEST(Framebuffer, ImageFromAnotherScreenIsCopiedWhole) {
    framebuffer a, b;
    patterned(a);
    image im;
    a.getimage(10, 10, 69, 33, im);
    b.putimage(10, 10, im, 0);
    a.putimage(10, 10, im, 0);  // a holds it already; b must not be taken for the same
    b.setcolor(3);
    // Marks b inside the region, so the next put has to write pixels for the comparison with a to
    // hold.
    b.outtextxy(12, 12, "X");
    b.putimage(10, 10, im, 0);
    for (int y = 10; y < 34; ++y)
        for (int x = 10; x < 70; ++x) ASSERT_EQ(b.getpixel(x, y), a.getpixel(x, y)) << x << "," << y;
}

// A one-bit picture is its ink dots as putpixel would set them one by one,
// at every size and across every edge; the dots that are 0 leave the screen.
TEST(Framebuffer, BitsPutAreTheInkDotsAsBlocksClippedAtTheEdges) {
    std::uint8_t glyph[32];
    // 37 is odd, so the 32 bytes all differ and a swapped row or byte changes the picture.
    for (int i = 0; i < 32; ++i) glyph[i] = static_cast<std::uint8_t>(i * 37 + 11);
    // At size 1 the picture is 16 by 16, so (-20,200) is wholly off the screen and (300,-15) shows
    // one row; larger sizes bring more into view.
    const int places[][2] = {{100, 100}, {-5, -3}, {630, 470}, {-20, 200}, {632, 100}, {300, -15}};
    for (const auto& at : places)
        for (int m = 1; m <= 3; ++m) {
            framebuffer got, want;
            patterned(got);
            patterned(want);
            // 0x1C is 28, and 28 modulo 16 is the 12 that the reference draws with.
            got.putbits(at[0], at[1], glyph, 2, 16, m, 0x1C);  // colours are taken modulo 16
            // Dot k of row r is bit 7 - k % 8 of byte 2 * r + k / 8, so k = 9 is bit 6 of the
            // row's second byte. At size m it becomes an m by m block that starts m * k to the
            // right and m * r down.
            for (int r = 0; r < 16; ++r)
                for (int k = 0; k < 16; ++k)
                    if ((glyph[2 * r + k / 8] >> (7 - k % 8)) & 1)
                        for (int s = 0; s < m; ++s)
                            for (int t = 0; t < m; ++t) want.putpixel(at[0] + k * m + t, at[1] + r * m + s, 12);
            ASSERT_EQ(pixels_of(got), pixels_of(want)) << "at " << at[0] << "," << at[1] << " size " << m;
        }
}
