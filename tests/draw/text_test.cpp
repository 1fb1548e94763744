/*
 * Checks suchuhz16, which draws a mix of 8-dot letters and 16-dot two-byte characters, by
 * comparing sets of inked pixels and the returned pen position. Expected sets come from diagonal,
 * corner and letter, merged by join; the real ones come from scanning a screen that was first
 * filled with paper. The font is a small fixture written to a temporary stream, so a character's
 * record can be present, cut short or absent. The closing tests cover the log line, the bit order
 * of getbit and the offsets of hzk16_offset.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "draw/text.hpp"
#include "screen/framebuffer.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

using dots = std::set<std::pair<int, int>>;

constexpr int ink = 14, paper = 7;

// A font file with two records: 0 (bytes A1 A1) a diagonal from the top-left
// dot, 1410 (bytes B0 A1, offset 45,120) the top row and the left column.
std::vector<std::uint8_t> fixture_font() {
    std::vector<std::uint8_t> f(1411 * 32, 0);
    // A row is two bytes, so rows 0 to 7 set a bit in the left byte and rows 8 to 15 in the right
    // one: row 9 puts 0x40 into byte 19, which is column 9.
    for (int r = 0; r < 16; ++r) f[std::size_t(2 * r + (r >= 8))] = std::uint8_t(0x80 >> (r % 8));
    std::uint8_t* g = f.data() + 45120;
    g[0] = g[1] = 0xFF;
    for (int r = 1; r < 16; ++r) g[2 * r] = 0x80;
    return f;
}

dots diagonal(int x, int y, int m) {
    dots d;
    for (int r = 0; r < 16; ++r)
        for (int s = 0; s < m; ++s)
            for (int t = 0; t < m; ++t) d.insert({x + r * m + t, y + r * m + s});
    return d;
}

dots corner(int x, int y) {
    dots d;
    for (int i = 0; i < 16; ++i) {
        d.insert({x + i, y});
        d.insert({x, y + i});
    }
    return d;
}

// What the 8 x 8 font draws for ch with its top-left at (x, y).
dots letter(char ch, int x, int y) {
    framebuffer ref;
    ref.setcolor(ink);
    ref.outtextxy(x, y, std::string(1, ch));
    dots d;
    for (int yy = y; yy < y + 8; ++yy)
        for (int xx = x; xx < x + 8; ++xx)
            if (ref.getpixel(xx, yy) == ink) d.insert({xx, yy});
    return d;
}

dots join(std::initializer_list<dots> parts) {
    dots all;
    for (const auto& p : parts) all.insert(p.begin(), p.end());
    return all;
}

struct paper_screen {
    framebuffer fb;
    paper_screen() {
        fb.setfillstyle(1, paper);
        fb.bar(0, 0, 639, 479);
    }
    // Every pixel is paper or ink; returns the ink.
    dots inked() const {
        dots d;
        for (int y = 0; y < screen_h; ++y)
            for (int x = 0; x < screen_w; ++x) {
                const int c = fb.getpixel(x, y);
                if (c == ink) d.insert({x, y});
                else EXPECT_EQ(c, paper) << x << "," << y;
            }
        return d;
    }
};

struct font_file {
    std::FILE* f = nullptr;
    explicit font_file(const std::vector<std::uint8_t>& bytes) {
        // After the write the stream stands at its end and is not rewound, so the drawing code has
        // to seek before it reads. Closing the stream also removes the file.
        f = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    }
    ~font_file() { std::fclose(f); }
    font_file(const font_file&) = delete;
    font_file& operator=(const font_file&) = delete;
};

constexpr int X = 100, Y = 200;

struct text_case {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::string s;
    int z, m;
    int ret;  // pen after the string
    // A function, so that letter draws on its framebuffer while the test runs and not while the
    // table is built.
    std::function<dots()> want;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// text_case.
void PrintTo(const text_case& c, std::ostream* os) { *os << c.name; }

}  // namespace

class Suchuhz16 : public ::testing::TestWithParam<text_case> {};

TEST_P(Suchuhz16, DrawsTheInkAndReturnsThePen) {
    const auto& tc = GetParam();
    font_file font(fixture_font());
    paper_screen s;
    EXPECT_EQ(suchuhz16(s.fb, font.f, nullptr, X, Y, tc.z, tc.m, ink, tc.s.c_str()), tc.ret);
    EXPECT_EQ(s.inked(), tc.want());
}

// A two-byte character moves the pen by 16 * m + z, a single byte by 8 whatever m and z are. A
// first half waits for its second: in B0 'A' A1 the letter is drawn at X and the pair after it at
// X + 8. Literals are split before A and B because a hex escape would take those letters in as
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, Suchuhz16,
    ::testing::Values(
        text_case{"empty", "", 2, 1, X, [] { return dots{}; }},
        text_case{"letters_and_a_blank", "OFF ", 2, 1, X + 32,
                  [] {
                      return join({letter('O', X, Y + 4), letter('F', X + 8, Y + 4),
                                   letter('F', X + 16, Y + 4)});
                  }},
        text_case{"lone_first_half_at_the_end", "AB\xD6", 2, 1, X + 16,
                  [] { return join({letter('A', X, Y + 4), letter('B', X + 8, Y + 4)}); }},
        text_case{"letter_between_the_halves", "\xB0" "A" "\xA1", 2, 1, X + 8 + 18,
                  [] { return join({letter('A', X, Y + 4), corner(X + 8, Y)}); }},
        text_case{"records_0_and_1410", "\xA1\xA1\xB0\xA1", 2, 1, X + 36,
                  [] { return join({diagonal(X, Y, 1), corner(X + 18, Y)}); }},
        text_case{"gap_after_every_two_byte_character", "\xB0\xA1\xB0\xA1" "A", 5, 1,
                  X + 21 + 21 + 8,
                  [] { return join({corner(X, Y), corner(X + 21, Y), letter('A', X + 42, Y + 4)}); }},
        text_case{"magnified_two_byte_only", "\xA1\xA1" "A" "\xA1\xA1", 0, 2, X + 32 + 8 + 32,
                  [] {
                      return join({diagonal(X, Y, 2), letter('A', X + 32, Y + 4),
                                   diagonal(X + 40, Y, 2)});
                  }},
        // Bytes below 0xA1 map past the table; the fixture holds no record there.
        text_case{"record_past_the_end", "A\xA0\xA0" "B", 2, 1, X + 8 + 18 + 8,
                  [] { return join({letter('A', X, Y + 4), letter('B', X + 26, Y + 4)}); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Suchuhz16Font, ShortFileDrawsNothingForTheMissingRecordButMovesOn) {
    auto bytes = fixture_font();
    // This leaves 10 of the record's 32 bytes, so its read comes up short, and the next character
    // must still be found at offset 0.
    bytes.resize(45120 + 10);  // record 1410 cut short
    font_file font(bytes);
    paper_screen s;
    EXPECT_EQ(suchuhz16(s.fb, font.f, nullptr, X, Y, 2, 1, ink, "\xB0\xA1\xA1\xA1"), X + 36);
    EXPECT_EQ(s.inked(), diagonal(X + 18, Y, 1));
}

TEST(Suchuhz16Font, WithoutAFontOnlySingleByteCharactersShow) {
    paper_screen s;
    EXPECT_EQ(suchuhz16(s.fb, nullptr, nullptr, X, Y, 2, 1, ink, "\xA1\xA1" "A"), X + 26);
    EXPECT_EQ(s.inked(), letter('A', X + 18, Y + 4));
}

TEST(Suchuhz16App, UsesTheOpenFontAndLogsTheWholeStringOncePerCall) {
    test::scoped_tempdir dir;
    test::write_file("hzk16", fixture_font());
    test::rig r;
    ASSERT_TRUE(r.log.open("events.log"));
    r.a.files.fp = file_ptr(std::fopen("hzk16", "rb"));
    ASSERT_TRUE(r.a.files.fp);
    r.fb.setfillstyle(1, paper);
    r.fb.bar(0, 0, 639, 479);

    // The six single bytes include the space and both quotes, so the pen ends at 116.
    EXPECT_EQ(suchuhz16(r.fb, r.a.files.fp.get(), &r.log, 50, 370, 2, 1, ink, "\xB0\xA1OK \"x\""), 50 + 18 + 6 * 8);
    EXPECT_EQ(suchuhz16(r.fb, r.a.files.fp.get(), &r.log, 10, 20, 2, 1, 10, ""), 10);
    EXPECT_EQ(r.px(50, 370), ink);
    EXPECT_EQ(r.px(65, 370), ink);
    EXPECT_EQ(r.px(65, 371), paper);

    // High bytes and the quote are logged as hex escapes, which keeps bare quotes out of the
    // quoted text. The empty string draws nothing but still gets its line.
    const auto log = test::read_file("events.log");
    EXPECT_EQ(std::string(log.begin(), log.end()),
              "text 50 370 14 \"\\xB0\\xA1OK \\x22x\\x22\"\n"
              "text 10 20 10 \"\"\n");
}

TEST(Getbit, ReturnsOneBitCountedFromTheLeastSignificant) {
    struct {
        std::uint8_t c;
        int n, want;
    } cases[] = {{0x80, 7, 1}, {0x80, 6, 0}, {0x01, 0, 1}, {0xFE, 0, 0}, {0x5A, 1, 1}, {0x5A, 2, 0}};
    for (const auto& tc : cases) EXPECT_EQ(getbit(tc.c, tc.n), tc.want) << int(tc.c) << " " << tc.n;
}

TEST(Hzk16Offset, RowTimesNinetyFourPlusColumnTimesThirtyTwo) {
    // The last two rows lie below 0xA1 and fit differences taken modulo 128: for A0 A0 both become
    // 127, and (127 * 94 + 127) * 32 is 386080.
    struct {
        std::uint8_t hi, lo;
        std::uint32_t want;
    } cases[] = {
        {0xA1, 0xA1, 0},        {0xB0, 0xA1, 45120},   {0xD6, 0xD0, 160928},
        {0xF7, 0xFE, 261664},   {0xA0, 0xA0, 386080},  {0x80, 0x80, 288800},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(hzk16_offset(tc.hi, tc.lo), tc.want) << std::hex << int(tc.hi) << " " << int(tc.lo);
}
