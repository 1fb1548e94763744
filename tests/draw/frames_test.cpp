#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "draw/frames.hpp"
#include "screen/framebuffer.hpp"

using namespace pagerid;

namespace {

constexpr int red = 4;  // a background none of the routines draws in

// A screen painted red, so that untouched pixels stand out.
struct red_screen {
    framebuffer fb;
    red_screen() {
        fb.setfillstyle(1, red);
        fb.bar(0, 0, 639, 479);
    }
    int px(int x, int y) const { return fb.getpixel(x, y); }
};

constexpr int x1 = 20, y1 = 30, x2 = 120, y2 = 80;

using routine = void (*)(framebuffer&, int, int, int, int);

struct corner_case {
    const char* name;
    routine draw;
    int top_left, top_right, bottom_left, bottom_right;
    int colour_after;  // the drawing colour the routine leaves behind
};
void PrintTo(const corner_case& c, std::ostream* os) { *os << c.name; }

}  // namespace

class FrameCorners : public ::testing::TestWithParam<corner_case> {};

TEST_P(FrameCorners, LaterEdgeLinesTakeTheCorners) {
    const auto& tc = GetParam();
    red_screen s;
    tc.draw(s.fb, x1, y1, x2, y2);
    EXPECT_EQ(s.px(x1, y1), tc.top_left);
    EXPECT_EQ(s.px(x2, y1), tc.top_right);
    EXPECT_EQ(s.px(x1, y2), tc.bottom_left);
    EXPECT_EQ(s.px(x2, y2), tc.bottom_right);
    EXPECT_EQ(s.fb.getcolor(), tc.colour_after);
    // Nothing outside the box.
    for (int x = x1 - 1; x <= x2 + 1; ++x) {
        EXPECT_EQ(s.px(x, y1 - 1), red);
        EXPECT_EQ(s.px(x, y2 + 1), red);
    }
    for (int y = y1; y <= y2; ++y) {
        EXPECT_EQ(s.px(x1 - 1, y), red);
        EXPECT_EQ(s.px(x2 + 1, y), red);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, FrameCorners,
                         ::testing::Values(corner_case{"item", item, 15, 8, 8, 8, 8},
                                           corner_case{"item1", item1, 8, 15, 15, 15, 15},
                                           corner_case{"itemm", itemm, 15, 8, 8, 8, 8},
                                           corner_case{"kuan", kuan, 15, 8, 8, 8, 8},
                                           corner_case{"kuan1", kuan1, 7, 15, 15, 15, 15},
                                           corner_case{"item_black", item_black, 1, 1, 1, 1, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Frames, ItemIsAGreyPanelWithARaisedOrSunkenEdge) {
    struct {
        routine draw;
        int light, shade;
    } cases[] = {{item, 15, 8}, {item1, 8, 15}};
    for (auto [draw, light, shade] : cases) {
        red_screen s;
        draw(s.fb, x1, y1, x2, y2);
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) {
                int want = 7;
                if (x == x2 || y == y2) want = shade;
                else if (x == x1 || y == y1) want = light;
                ASSERT_EQ(s.px(x, y), want) << x << "," << y;
            }
    }
}

TEST(Frames, KuanLeavesTheGapBetweenItsFramesAndItsInsideAlone) {
    red_screen s;
    kuan(s.fb, x1, y1, x2, y2);
    // Inner frame: white right and bottom, dark grey top and left over them.
    EXPECT_EQ(s.px(x1 + 3, y1 + 3), 8);
    EXPECT_EQ(s.px(x2 - 3, y1 + 3), 8);
    EXPECT_EQ(s.px(x1 + 3, y2 - 3), 8);
    EXPECT_EQ(s.px(x2 - 3, y2 - 3), 15);
    EXPECT_EQ(s.px(x2 - 3, (y1 + y2) / 2), 15);
    EXPECT_EQ(s.px((x1 + x2) / 2, y2 - 3), 15);
    EXPECT_EQ(s.px(x1 + 3, (y1 + y2) / 2), 8);
    EXPECT_EQ(s.px((x1 + x2) / 2, y1 + 3), 8);
    for (int y = y1 + 1; y <= y2 - 1; ++y)
        for (int x = x1 + 1; x <= x2 - 1; ++x) {
            const bool gap = y == y1 + 1 || y == y1 + 2 || y == y2 - 2 || y == y2 - 1 ||
                             x == x1 + 1 || x == x1 + 2 || x == x2 - 2 || x == x2 - 1;
            const bool inside = x > x1 + 3 && x < x2 - 3 && y > y1 + 3 && y < y2 - 3;
            if (gap || inside) {
                ASSERT_EQ(s.px(x, y), red) << x << "," << y;
            }
        }
}

TEST(Frames, ItemmShowsTheGreyFillBetweenAndInsideTheFrames) {
    red_screen s;
    itemm(s.fb, x1, y1, x2, y2);
    red_screen k;
    kuan(k.fb, x1, y1, x2, y2);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const int frame = k.px(x, y);
            ASSERT_EQ(s.px(x, y), frame == red ? 7 : frame) << x << "," << y;
        }
}

TEST(Frames, Kuan1IsTwoPixelsGreyTopLeftAndWhiteBottomRight) {
    red_screen s;
    kuan1(s.fb, x1, y1, x2, y2);
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) {
            const bool outer = x == x1 || x == x2 || y == y1 || y == y2;
            const bool inner = !outer && (x == x1 + 1 || x == x2 - 1 || y == y1 + 1 || y == y2 - 1);
            int want = red;
            if (outer) want = (x == x2 || y == y2) ? 15 : 7;
            if (inner) want = (x == x2 - 1 || y == y2 - 1) ? 15 : 7;
            ASSERT_EQ(s.px(x, y), want) << x << "," << y;
        }
}

TEST(Frames, ItemBlackTurnsTheWholeBoxBlueWhateverWasThere) {
    red_screen s;
    // Blue walls inside stop the flood fill, blue at the seed stops it at once.
    s.fb.setcolor(1);
    s.fb.line(60, y1, 60, y2);
    s.fb.line(x1, 50, x2, 50);
    s.fb.putpixel(x1 + 1, y1 + 1, 1);
    s.fb.setcolor(14);
    s.fb.line(90, 60, 110, 70);
    item_black(s.fb, x1, y1, x2, y2);
    for (int y = y1 - 1; y <= y2 + 1; ++y)
        for (int x = x1 - 1; x <= x2 + 1; ++x) {
            const bool in = x >= x1 && x <= x2 && y >= y1 && y <= y2;
            ASSERT_EQ(s.px(x, y), in ? 1 : red) << x << "," << y;
        }
}

TEST(Frames, ProgressSquaresMakeOneBar) {
    red_screen s;
    percent1(s.fb, 10, 455, 40);
    for (int n = 0; n < 16; ++n) percent(s.fb, 50 + 24 * n, 455);
    for (int y = 450; y <= 476; ++y)
        for (int x = 5; x <= 440; ++x) {
            const bool bar = x >= 10 && x <= 434 && y >= 455 && y <= 471;
            ASSERT_EQ(s.px(x, y), bar ? 10 : red) << x << "," << y;
        }
    EXPECT_EQ(s.fb.getcolor(), 10);
}

TEST(Frames, ProgressPiecesHaveTheirSize) {
    struct {
        std::function<void(framebuffer&)> draw;
        int x1, x2;
    } cases[] = {
        {[](framebuffer& g) { percent1(g, 10, 455, 40); }, 10, 50},
        {[](framebuffer& g) { percent(g, 98, 455); }, 98, 122},
    };
    for (const auto& tc : cases) {
        red_screen s;
        tc.draw(s.fb);
        for (int y = 454; y <= 472; ++y)
            for (int x = tc.x1 - 1; x <= tc.x2 + 1; ++x) {
                const bool in = x >= tc.x1 && x <= tc.x2 && y >= 455 && y <= 471;
                ASSERT_EQ(s.px(x, y), in ? 10 : red) << x << "," << y;
            }
    }
}

TEST(Frames, MesgbarClearsTheMessageAreaToColourZero) {
    red_screen s;
    s.fb.setcolor(14);
    s.fb.outtextxy(50, 370, "\xDB\xDB WRITE OK !");
    s.fb.setcolor(7);
    s.fb.rectangle(8, 323, 431, 448);
    mesgbar(s.fb);
    for (int y = 322; y <= 449; ++y)
        for (int x = 7; x <= 432; ++x) {
            const bool in = x >= 8 && x <= 431 && y >= 323 && y <= 448;
            ASSERT_EQ(s.px(x, y), in ? 0 : red) << x << "," << y;
        }
    EXPECT_EQ(s.fb.getcolor(), 0);
}

TEST(Frames, MesgbarFillsFromInsideItsBoxNotFromTheCorner) {
    red_screen s;
    // A colour-0 wall near the left edge: the fill starts right of it.
    s.fb.setcolor(0);
    s.fb.line(15, 323, 15, 448);
    mesgbar(s.fb);
    EXPECT_EQ(s.px(20, 340), 0);
    EXPECT_EQ(s.px(430, 447), 0);
    EXPECT_EQ(s.px(12, 340), red);
}
