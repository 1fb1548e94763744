#include <gtest/gtest.h>

#include "support/rig.hpp"

using namespace pagerid;

TEST(Framebuffer, SetbkcolorChangesWhatColourZeroShowsNotThePixels) {
    test::rig r;
    r.fb.putpixel(3, 3, 0);
    r.fb.setbkcolor(1);
    EXPECT_EQ(r.fb.getpixel(3, 3), 0);
    EXPECT_EQ(r.fb.shown_rgb(0), 0x0000AAu);
    EXPECT_EQ(r.fb.shown_rgb(7), 0xAAAAAAu);
}
