// slogan.txt into the four slogan lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "draw/slogan.hpp"
#include "settings/record.hpp"
#include "shell/shell.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

std::string line_of(const settings_record& r, int n) {
    std::string s;
    for (int i = 0; i < 20; ++i) {
        const std::uint16_t c = r.welcome(n)[i];
        EXPECT_LE(c, 0xFF) << "line " << n << " place " << i;
        s += static_cast<char>(c);
    }
    return s;
}

std::string pad(std::string s) {
    s.resize(20, ' ');
    return s;
}

// Lines that were in place before, so that a line left untouched shows.
settings_record filled() {
    settings_record r;
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < 20; ++i) r.welcome(n)[i] = 'Z';
    return r;
}

const std::string gb10 = [] {
    std::string s;
    for (int i = 0; i < 10; ++i) s += "\xB0\xA1";  // ten GB2312 characters
    return s;
}();

}  // namespace

TEST(Slogan, Lines) {
    struct row {
        const char* what;
        std::string file;
        std::string l1, l2, l3, l4;
    };
    const row rows[] = {
        {"CR LF ends", "HELLO\r\nWORLD\r\n", "HELLO", "WORLD", "", ""},
        {"LF ends, as a Linux editor saves", "HELLO\nWORLD\nTHIRD\nFOURTH\n", "HELLO", "WORLD", "THIRD",
         "FOURTH"},
        {"CR ends", "AB\rCD\rEF\rGH", "AB", "CD", "EF", "GH"},
        {"mixed ends", "A\r\nB\nC\rD\r\n", "A", "B", "C", "D"},
        {"CR CR is two ends: an empty line between", "A\r\rB\r\n", "A", "", "B", ""},
        {"LF CR is two ends as well", "A\n\rB", "A", "", "B", ""},
        {"a long line with an LF end", "ABCDEFGHIJKLMNOPQRSTUVWXY\nNEXT\n", "ABCDEFGHIJKLMNOPQRST", "NEXT", "",
         ""},
        {"a long line ended by CR LF at the cap of what is read",
         std::string(96, 'L') + "\r\nNEXT", std::string(20, 'L'), "NEXT", "", ""},
        {"25 bytes: 20 kept, the rest dropped", "ABCDEFGHIJKLMNOPQRSTUVWXY\r\nNEXT\r\n",
         "ABCDEFGHIJKLMNOPQRST", "NEXT", "", ""},
        {"exactly 20 bytes", "ABCDEFGHIJKLMNOPQRST\r\nXY\r\n", "ABCDEFGHIJKLMNOPQRST", "XY", "", ""},
        {"19 bytes: the stored CR is a blank", "ABCDEFGHIJKLMNOPQRS\r\nXY", "ABCDEFGHIJKLMNOPQRS",
         "XY", "", ""},
        {"last line without an end", "A\r\nB\r\nC\r\nDDDD", "A", "B", "C", "DDDD"},
        {"end of file in the middle of line 2", "ONE\r\nTW", "ONE", "TW", "", ""},
        {"end of file where the LF would be", "ONE\r", "ONE", "", "", ""},
        {"TAB and other control bytes are blanks", std::string("A\tB\x01" "C\x1F" "D\0E\x1A" "F\x7F\xFF", 13),
         "A B C D E F\x7F\xFF", "", "", ""},
        {"ten GB2312 characters", gb10 + "\r\n", gb10, "", "", ""},
        {"a single-byte character in front splits the tenth", "X" + gb10 + "\r\nNEXT",
         std::string("X").append(gb10, 0, 19), "NEXT", "", ""},
        {"a fifth line has no effect", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", "1", "2", "3", "4"},
        {"empty file", "", "", "", "", ""},
        {"only CR LF pairs", "\r\n\r\n\r\n\r\n\r\n", "", "", "", ""},
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        settings_record r = filled();
        r.set_welcome(read_advert(rw.file));
        EXPECT_EQ(line_of(r, 0), pad(rw.l1));
        EXPECT_EQ(line_of(r, 1), pad(rw.l2));
        EXPECT_EQ(line_of(r, 2), pad(rw.l3));
        EXPECT_EQ(line_of(r, 3), pad(rw.l4));
        // Nothing but the slogan lines is touched.
        settings_record rest = r;
        for (int n = 0; n < 4; ++n)
            for (int i = 0; i < 20; ++i) rest.welcome(n)[i] = 0;
        EXPECT_EQ(rest, settings_record{});
    }
}

// The loader reads no further than the end of line 4, so a file of any size
// costs no more than its first four lines.
TEST(Slogan, StopsAfterTheFourthLine) {
    const std::string head = "L1\r\nL2\r\nL3\r\nL4\r";
    std::size_t calls = 0;
    settings_record r;
    r.set_welcome(read_advert([&]() -> int {
        ++calls;
        if (calls <= head.size()) return static_cast<unsigned char>(head[calls - 1]);
        return calls < 1000000 ? 'X' : -1;  // a long tail, not an endless one
    }));
    EXPECT_EQ(calls, head.size());
    EXPECT_EQ(line_of(r, 3), pad("L4"));
}

TEST(Slogan, ReadsTheOpenStreamFromItsStart) {
    test::scoped_tempdir dir;
    test::write_file("slogan.txt", std::string_view("FIRST\r\nSECOND\r\n"));
    test::rig r;
    r.a.files.fp_txt.reset(std::fopen("slogan.txt", "rb"));
    ASSERT_TRUE(r.a.files.fp_txt);
    // Left at the end by an earlier read.
    while (std::fgetc(r.a.files.fp_txt.get()) != EOF) {
    }
    load_slogan(r.a);
    EXPECT_EQ(line_of(r.a.rec, 0), pad("FIRST"));
    EXPECT_EQ(line_of(r.a.rec, 1), pad("SECOND"));
    EXPECT_EQ(line_of(r.a.rec, 2), pad(""));
    EXPECT_TRUE(r.a.files.fp_txt) << "the stream stays open";
}

namespace {

// The loader as DOS-era software had it, for files with CR LF ends: a line
// ends at the first CR or LF, and after lines 1..3 the one byte that follows
// is passed over as the LF of the pair.
slogan_lines dos_rule(const std::string& file) {
    slogan_lines w;
    for (auto& line : w) line.fill(0x20);
    std::size_t pos = 0;
    auto next = [&]() -> int { return pos < file.size() ? static_cast<unsigned char>(file[pos++]) : -1; };
    for (int n = 0; n < 4; ++n) {
        if (n > 0) next();
        for (int i = 0;; ++i) {
            const int b = next();
            if (b == -1) break;
            if (i < 20) w[std::size_t(n)][std::size_t(i)] = static_cast<std::uint16_t>(b);
            if (b == 0x0D || b == 0x0A) break;
        }
    }
    for (auto& line : w)
        for (auto& c : line)
            if (c < 0x20) c = 0x20;
    return w;
}

}  // namespace

// Every file with CR LF ends in ASCII or GB2312 loads as it always did.
TEST(Slogan, ADosFileLoadsAsItAlwaysDid) {
    std::mt19937 rng(2026);
    const auto fx = test::read_file(std::filesystem::path(PAGERID_SOURCE_DIR) / "tests/fixtures/slogan_gb2312.txt");
    const std::string fixture(fx.begin(), fx.end());
    ASSERT_FALSE(fixture.empty());
    std::vector<std::string> files = {fixture, "HELLO\r\nWORLD\r\n", "X" + gb10 + "\r\n" + gb10 + gb10 + "\r\n"};
    for (int round = 0; round < 500; ++round) {
        std::string f;
        const int lines = int(rng() % 7);
        for (int n = 0; n < lines; ++n) {
            const int len = int(rng() % 32);
            for (int i = 0; i < len; ++i) {
                switch (rng() % 6) {
                    case 0: f += static_cast<char>(0xA1 + rng() % 0x57), f += static_cast<char>(0xA1 + rng() % 0x5E); break;
                    case 1: f += "\t\0\x1A\x7F"[rng() % 4]; break;
                    default: f += static_cast<char>(0x20 + rng() % 0x5F); break;
                }
            }
            if (n + 1 < lines || rng() % 2) f += "\r\n";
        }
        files.push_back(f);
    }
    for (const auto& f : files) {
        slogan_report rep;
        ASSERT_EQ(read_advert(std::string_view(f), &rep), dos_rule(f)) << testing::PrintToString(f);
        EXPECT_FALSE(rep.converted);
        EXPECT_EQ(slogan_warnings(rep), "");
    }
}

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

// UTF-8 as Linux editors save it, into GB2312 as the pager shows it.
TEST(Slogan, Utf8IsConvertedToGb2312) {
    const std::string ni_hao = "\xE4\xBD\xA0\xE5\xA5\xBD", ni_hao_gb = "\xC4\xE3\xBA\xC3";
    const std::string zhong = "\xE4\xB8\xAD", zhong_gb = "\xD6\xD0";
    const std::string a_utf8 = "\xE5\x95\x8A", a_gb = "\xB0\xA1";  // 啊
    const std::string bom = "\xEF\xBB\xBF";
    struct row {
        const char* what;
        std::string file;
        std::string l1, l2;
        std::array<bool, 4> cut;
    };
    const row rows[] = {
        {"two lines of hanzi", ni_hao + "\n\xE4\xB8\x96\xE7\x95\x8C\n", ni_hao_gb, "\xCA\xC0\xBD\xE7", {}},
        {"a byte order mark before ASCII", bom + "HELLO\r\nWORLD", "HELLO", "WORLD", {}},
        {"Latin with a byte order mark: GB2312 has e acute", bom + "caf\xC3\xA9", "caf\xA8\xA6", "", {}},
        {"a character GB2312 lacks is a blank", "A\xE2\x82\xAC" "B\xF0\x9F\x98\x80" "C\n", "A B C", "", {}},
        {"one hanzi whose bytes are all in GB2312's range but do not pair", zhong + "\n", zhong_gb, "", {}},
        {"ten hanzi fill the line", repeat(a_utf8, 10) + "\nNEXT", repeat(a_gb, 10), "NEXT", {}},
        {"after one byte the tenth hanzi is left out whole", "X" + repeat(a_utf8, 10) + "\nNEXT",
         "X" + repeat(a_gb, 9), "NEXT", {true, false, false, false}},
        {"a long line is cut at a character and the next line is read", repeat(a_utf8, 200) + "\r\n" + zhong,
         repeat(a_gb, 10), zhong_gb, {true, false, false, false}},
        {"21 ASCII bytes in a UTF-8 file", bom + "\n" + std::string(21, 'Q') + "\n",
         "", std::string(20, 'Q'), {false, true, false, false}},
        {"control characters are blanks", "\t" + zhong + "\x01", " " + zhong_gb + " ", "", {}},
        {"a stray byte after a byte order mark is a blank", bom + "A\xFF" "B", "A B", "", {}},
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        slogan_report rep;
        settings_record r = filled();
        r.set_welcome(read_advert(std::string_view(rw.file), &rep));
        EXPECT_TRUE(rep.converted);
        EXPECT_EQ(line_of(r, 0), pad(rw.l1));
        EXPECT_EQ(line_of(r, 1), pad(rw.l2));
        EXPECT_EQ(line_of(r, 2), pad(""));
        EXPECT_EQ(rep.cut, rw.cut);
    }
}

// What is GB2312 (or could be, every high byte in a GB2312 pair) or is not
// UTF-8 at all is taken byte for byte, as it always was.
TEST(Slogan, Gb2312AndWhatIsNoUtf8StayBytes) {
    const std::string rows[] = {
        "\xC3\xA9\r\n",            // also UTF-8 (e acute), but a GB2312 pair: GB2312 wins
        "\xB0\xA1\xB0\xA1\n",      // 啊啊, no UTF-8
        "\xE4\xB8\xAD\xB0\n",      // UTF-8 followed by a byte that starts nothing
        "\xE4\xBD\xA0\xE5\xA5",    // UTF-8 cut short at the end of the file
        "PLAIN ASCII\nONLY\n",
    };
    for (const auto& f : rows) {
        SCOPED_TRACE(testing::PrintToString(f));
        slogan_report rep;
        const slogan_lines w = read_advert(std::string_view(f), &rep);
        EXPECT_FALSE(rep.converted);
        std::string l1;
        for (auto c : w[0]) l1 += static_cast<char>(c);
        EXPECT_EQ(l1, pad(f.substr(0, f.find_first_of("\r\n"))));
    }
}

TEST(Slogan, WarningsNameTheCutLines) {
    slogan_report rep;
    EXPECT_EQ(slogan_warnings(rep), "");
    rep.cut = {false, true, false, true};
    const std::string w = slogan_warnings(rep);
    EXPECT_EQ(w.find("pagerid: slogan.txt line 2 "), 0u) << w;
    EXPECT_NE(w.find("\npagerid: slogan.txt line 4 "), std::string::npos) << w;
    EXPECT_EQ(std::count(w.begin(), w.end(), '\n'), 2);
}
