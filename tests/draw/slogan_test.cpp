// slogan.txt into the four slogan lines.
#include <gtest/gtest.h>

#include <cstdio>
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
        {"LF-only ends lose the first byte of lines 2..4", "HELLO\nWORLD\nTHIRD\nFOURTH\n", "HELLO",
         "ORLD", "HIRD", "OURTH"},
        {"CR-only ends do the same", "AB\rCD\rEF\rGH", "AB", "D", "F", "H"},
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
