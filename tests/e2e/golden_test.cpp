// Whole screens compared pixel for pixel with pictures kept in tests/golden.
// After a deliberate change of the screen, rerun with PAGERID_UPDATE_GOLDEN=1
// to write new pictures, look at them, and commit them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "screen/png_image.hpp"
#include "keys/script_keys.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

const fs::path golden_dir = fs::path(PAGERID_SOURCE_DIR) / "tests" / "golden";

// A font file holding only the two glyphs the slogan fixture uses: 中 as a
// framed box with a bar, 文 as a cross.
void write_fixture_font(const fs::path& p) {
    // Records are 32 bytes each and are numbered from 0. The highest one put below is 5029, so
    // 5030 records, 160960 bytes, just hold it.
    std::vector<std::uint8_t> font(5029 * 32 + 32, 0);
    // A glyph is 16 rows of two bytes, with the leftmost dot in the top bit. The dot at row 4,
    // column 13 sets 0x04 in byte 9 of the record.
    auto put = [&](std::uint32_t record, auto dot) {
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c)
                if (dot(r, c)) font[record * 32 + std::size_t(2 * r + c / 8)] |= std::uint8_t(0x80 >> (c % 8));
    };
    // GB2312 has 94 characters to a row, and both code bytes count from 0xA1: 53 * 94 + 47 = 5029
    // here, and 45 * 94 + 35 = 4265 for the next one.
    put((0xD6 - 0xA1) * 94 + (0xD0 - 0xA1), [](int r, int c) {  // 中
        return c == 7 || c == 8 || ((r == 4 || r == 11) && c >= 2 && c <= 13) ||
               ((c == 2 || c == 13) && r >= 4 && r <= 11);
    });
    put((0xCE - 0xA1) * 94 + (0xC4 - 0xA1), [](int r, int c) {  // 文
        return r == 2 || c == r || c == 15 - r;
    });
    test::write_file(p, font);
}

// An ASSERT or a skip in here returns from this function only, not from the test that called it,
// so the call has to stay the last step of a test.
void compare_with_golden(const fs::path& shot, const char* name) {
    const fs::path golden = golden_dir / name;
    // Only the presence of the variable counts: set to 0 or to nothing, it still writes the
    // picture.
    if (std::getenv("PAGERID_UPDATE_GOLDEN")) {
        fs::copy_file(shot, golden, fs::copy_options::overwrite_existing);
        GTEST_SKIP() << "wrote " << golden;
    }
    std::vector<std::uint8_t> want, got;
    int ww = 0, wh = 0, gw = 0, gh = 0;
    std::array<std::uint32_t, 16> wpal{}, gpal{};
    std::string err;
    ASSERT_TRUE(read_indexed_png(golden.string(), want, ww, wh, wpal, err)) << err;
    ASSERT_TRUE(read_indexed_png(shot.string(), got, gw, gh, gpal, err)) << err;
    ASSERT_EQ(gw, 640);
    ASSERT_EQ(gh, 480);
    ASSERT_EQ(ww, gw);
    ASSERT_EQ(wh, gh);
    EXPECT_EQ(gpal, wpal);
    int diffs = 0, first_x = -1, first_y = -1;
    // The count goes up only for a dot that differs, so the position is kept for the first one
    // alone; index 1283 gives (3, 2) at 640 dots a row.
    for (int i = 0; i < gw * gh; ++i)
        if (want[std::size_t(i)] != got[std::size_t(i)] && diffs++ == 0) {
            first_x = i % gw;
            first_y = i / gw;
        }
    EXPECT_EQ(diffs, 0) << name << ": first difference at (" << first_x << ", " << first_y << "); the new picture is "
                        << shot;
}

}  // namespace

TEST(Golden, StartScreen) {
    test::scoped_tempdir dir;
    test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
    auto r = test::run_pagerid(dir.path(), {"--video=headless", "--writer=sim", "--screenshot=start.png"});
    ASSERT_EQ(r.status, scripted_keys::end_of_keys_status) << r.err;
    // The copy outlives the scoped directory, so the path in a failure message still leads to the
    // picture.
    const fs::path kept = fs::temp_directory_path() / "pagerid-golden-start.png";
    fs::copy_file(dir.path() / "start.png", kept, fs::copy_options::overwrite_existing);
    compare_with_golden(kept, "start.png");
}

TEST(Golden, StartScreenWithGb2312Slogan) {
    test::scoped_tempdir dir;
    write_fixture_font(dir.path() / "hzk16");
    fs::copy_file(fs::path(PAGERID_SOURCE_DIR) / "tests" / "fixtures" / "slogan_gb2312.txt", dir.path() / "slogan.txt");
    auto r = test::run_pagerid(dir.path(), {"--video=headless", "--writer=sim", "--screenshot=slogan.png"});
    ASSERT_EQ(r.status, scripted_keys::end_of_keys_status) << r.err;
    const fs::path kept = fs::temp_directory_path() / "pagerid-golden-slogan.png";
    fs::copy_file(dir.path() / "slogan.png", kept, fs::copy_options::overwrite_existing);
    compare_with_golden(kept, "slogan_gb2312.png");
}
