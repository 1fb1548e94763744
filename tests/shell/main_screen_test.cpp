// The drawn form at the points that carry meaning.
#include <gtest/gtest.h>

#include "form/fields.hpp"
#include "shell/shell.hpp"
#include "support/session.hpp"
#include "support/wire_probe.hpp"

using namespace pagerid;

namespace {

struct drawn : test::session {
    drawn() {
        plug(w);
        run("");  // the keys run out at the first read
    }
    test::wire_probe w{r.clk};
};

}  // namespace

TEST(MainScreen, PixelsThatCarryMeaning) {
    drawn d;
    struct pt {
        const char* what;
        int x, y, colour;
    };
    const pt pts[] = {
        {"title bar fill", 20, 15, 7},
        {"title bar rectangle corner", 0, 0, 7},
        {"title frame outer top-left", 1, 1, 15},
        {"title frame outer top-right", 639, 1, 8},
        {"title frame outer bottom-left", 1, 30, 8},
        {"title frame inner top-left", 4, 4, 8},
        {"title frame inner top-right", 636, 4, 8},
        {"title frame inner bottom-right", 636, 27, 15},
        {"title frame gap", 2, 2, 7},
        {"work frame top", 300, 35, 7},
        {"work frame top, second row", 300, 36, 7},
        {"work frame left", 5, 100, 7},
        {"work frame left, second column", 6, 100, 7},
        {"work frame right", 635, 100, 15},
        {"work frame right, second column", 634, 100, 15},
        {"work frame bottom", 300, 479, 15},
        {"work frame bottom, second row", 300, 478, 15},
        {"work frame top-right corner", 635, 35, 15},
        {"message frame top", 200, 321, 7},
        {"message frame left", 5, 400, 7},
        {"message frame right", 434, 400, 15},
        {"message frame inner bottom", 200, 449, 15},
        {"right panel frame left", 435, 100, 7},
        {"right panel frame left, second column", 436, 100, 7},
        {"information heading fill", 20, 305, 7},
        {"information heading top-left", 7, 290, 15},
        {"information heading top-right", 433, 290, 8},
        {"information heading bottom-left", 7, 320, 8},
        {"function-key heading fill", 620, 305, 7},
        {"slogan heading fill", 620, 55, 7},
        {"message area", 20, 330, 0},
        {"message area bottom-right", 431, 448, 0},
        // The progress panel's fill starts on the work frame's grey inner
        // column, which is its own border colour: the panel stays unfilled.
        {"progress area inside", 200, 463, 0},
        {"progress area top-left", 5, 450, 15},
        {"screen background", 225, 280, 0},
    };
    for (const auto& p : pts) EXPECT_EQ(d.r.fb.getpixel(p.x, p.y), p.colour) << p.what;
    EXPECT_EQ(d.r.fb.shown_rgb(0), 0x0000AAu) << "colour 0 shows blue";
}

TEST(MainScreen, FieldZeroStartsSunkenTheOthersRaised) {
    drawn d;
    for (int i : {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12}) {
        const box b = field_box(i);
        const bool sunken = i == 0;
        EXPECT_EQ(d.r.fb.getpixel(b.l, b.t), sunken ? 8 : 15) << i;
        EXPECT_EQ(d.r.fb.getpixel(b.r, b.t), sunken ? 15 : 8) << i;
        EXPECT_EQ(d.r.fb.getpixel(b.l, b.b), sunken ? 15 : 8) << i;
        EXPECT_EQ(d.r.fb.getpixel(b.r, b.b), sunken ? 15 : 8) << i;
        EXPECT_EQ(d.r.fb.getpixel(b.l + 3, b.t + 2), 7) << i << ": grey inside";
    }
}

TEST(MainScreen, SavedRegionsAreTheEmptyAreas) {
    test::rig r;
    draw_main_screen(r.a);
    const auto& reg = r.a.form.reg;
    EXPECT_EQ(reg.bkcolor, 7);
    ASSERT_EQ(reg.size1.w, 106);
    ASSERT_EQ(reg.size1.h, 16);
    for (auto p : reg.size1.px) EXPECT_EQ(p, 7);
    ASSERT_EQ(reg.size.w, 424);
    ASSERT_EQ(reg.size.h, 126);
    for (auto p : reg.size.px) EXPECT_EQ(p, 0);
    ASSERT_EQ(reg.size2.w, 433);
    ASSERT_EQ(reg.size2.h, 27);
    EXPECT_EQ(reg.size2.px[std::size_t(13 * 433 + 200)], 0);
    EXPECT_EQ(reg.size2.px[0], 15) << "the panel's raised top-left corner";
}
