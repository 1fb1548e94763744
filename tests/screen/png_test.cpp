/*
 * Writes screens as PNG files and checks them two ways: through the indexed reader, which must
 * return the same pixel numbers and the palette as shown, and through the raw bytes of the file
 * header. The failure test wants both calls to return false and to name the file in the error
 * text. Each test creates its scoped temporary directory before it touches files by relative name.
 */
#include <gtest/gtest.h>

#include "screen/framebuffer.hpp"
#include "screen/png_image.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

// A screen that uses every colour number, with colour 0 in several places.
void paint_all_colours(framebuffer& fb) {
    // Sixteen bars of 40 columns fill the 640 exactly.
    for (int c = 0; c < 16; ++c) {
        fb.setfillstyle(1, c);
        fb.bar(c * 40, 0, c * 40 + 39, 479);
    }
    fb.setcolor(0);
    fb.line(0, 240, 639, 240);
    // Lies in the bar of colour 15, so the very last pixel differs from its neighbours and a lost
    // end is noticed.
    fb.putpixel(639, 479, 9);
}

}  // namespace

TEST(Png, ScreenshotRoundTripsPixelsAndTheShownPalette) {
    test::scoped_tempdir dir;
    framebuffer fb;
    paint_all_colours(fb);
    // Stored pixels stay 0 while their shown colour becomes that of entry 1, which separates pixel
    // data from palette.
    fb.setbkcolor(1);
    std::string err;
    ASSERT_TRUE(write_screenshot_png("shot.png", fb, err)) << err;

    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    std::array<std::uint32_t, 16> pal{};
    ASSERT_TRUE(read_indexed_png("shot.png", px, w, h, pal, err)) << err;
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(px, fb.snapshot().px);
    EXPECT_EQ(pal[0], 0x0000AAu) << "colour 0 shows the background colour";
    // Starts at 1 because entry 0 carries the background colour.
    for (int c = 1; c < 16; ++c) EXPECT_EQ(pal[std::size_t(c)], vga_palette[c]) << c;
}

TEST(Png, FileIsAnEightBitPaletteImage) {
    test::scoped_tempdir dir;
    framebuffer fb;
    paint_all_colours(fb);
    std::string err;
    ASSERT_TRUE(write_screenshot_png("shot.png", fb, err)) << err;
    const auto bytes = test::read_file("shot.png");
    // 33 bytes are the 8 of the signature and the 25 of the IHDR chunk, which covers every index
    // read below.
    ASSERT_GT(bytes.size(), 33u);
    const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, bytes.begin()));
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
    // PNG stores numbers high byte first. The width is at 16, after signature, chunk length and
    // chunk type.
    auto be32 = [&](std::size_t i) {
        return std::uint32_t(bytes[i]) << 24 | std::uint32_t(bytes[i + 1]) << 16 |
               std::uint32_t(bytes[i + 2]) << 8 | bytes[i + 3];
    };
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 480u);
    EXPECT_EQ(bytes[24], 8) << "bit depth";
    EXPECT_EQ(bytes[25], 3) << "colour type: palette";
}

TEST(Png, FailuresSayWhichFile) {
    test::scoped_tempdir dir;
    framebuffer fb;
    std::string err;
    EXPECT_FALSE(write_screenshot_png("no-such-dir/shot.png", fb, err));
    EXPECT_NE(err.find("no-such-dir/shot.png"), std::string::npos) << err;

    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    std::array<std::uint32_t, 16> pal{};
    err.clear();
    EXPECT_FALSE(read_indexed_png("missing.png", px, w, h, pal, err));
    EXPECT_NE(err.find("missing.png"), std::string::npos) << err;

    test::write_file("text.png", "this is not a PNG file at all");
    // Cleared each time so that text left from an earlier failure cannot satisfy the search.
    err.clear();
    EXPECT_FALSE(read_indexed_png("text.png", px, w, h, pal, err));
    EXPECT_NE(err.find("text.png"), std::string::npos) << err;

    // Cut off in the middle of the image data.
    ASSERT_TRUE(write_screenshot_png("whole.png", fb, err)) << err;
    auto bytes = test::read_file("whole.png");
    bytes.resize(bytes.size() / 2);
    test::write_file("cut.png", bytes);
    err.clear();
    EXPECT_FALSE(read_indexed_png("cut.png", px, w, h, pal, err));
    EXPECT_NE(err.find("cut.png"), std::string::npos) << err;
}
