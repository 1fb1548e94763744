// Typing an address or the password: the number it gives, what the box
// shows while typing, the range check after an address.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "form/entry.hpp"
#include "support/session.hpp"

using namespace pagerid;
using namespace pagerid::test;

namespace {

std::string repeat(const std::string& key, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += key + " ";
    return s;
}

// A form with ADDRESS 1 switched on and holding a long number, so that the
// entry's blanking shows.
std::unique_ptr<form_run> typed(const std::string& keys) {
    auto f = std::make_unique<form_run>();
    f->r.a.rec.a1 = 1;
    f->r.a.rec.address[0] = 2097151;
    f->run(keys);
    return f;
}

const char* addr_message = "text 50 370 10 \" ADDRESS RANGE IS FROM 8 TO 2097151 .      \"";

}  // namespace

TEST(NumericEntry, AddressEntriesGiveTheirNumber) {
    struct row {
        std::string keys;
        std::uint32_t value;
        bool accepted;  // the focus moved on to ADDRESS 2, no bell
    };
    const row rows[] = {
        {"1 2 ENTER", 12, true},
        {"1 2 DOWN", 12, true},  // Down ends the entry as Enter does
        {"7 ENTER SPACE", 7, false},
        {"1 2 3 4 5 6 7 8 9 ENTER", 1234567, true},  // the eighth digit on is dropped
        {"1 2 A 3 ENTER", 12, true},
        {"1 BKSP A 1 2 ENTER", 0, true},
        {"1 BKSP ENTER", 0, true},
        {"1 2 BKSP BKSP BKSP 9 ENTER", 9, true},  // Backspace on an empty box does nothing
        {"1 2 LEFT 3 ENTER", 13, true},           // Left arrow rubs out like Backspace
        {"1 ESC TAB UP F1 F10 HOME #09 #1B 2 ENTER", 12, true},
        {"1 #80 #FF #B0 2 ENTER", 12, true},
        {"2 0 9 7 1 5 1 ENTER", 2097151, true},
        {"2 0 9 7 1 5 2 ENTER SPACE", 2097152, false},
        {"9 9 9 9 9 9 9 ENTER SPACE", 9999999, false},
        {"1 BKSP - 3 ENTER SPACE", 4294967293u, false},
        // Spaces count against the box's seven places: after 1 and six spaces
        // the rest are dropped, and seven Backspaces empty the box again.
        {"1 " + repeat("SPACE", 9) + repeat("BKSP", 7) + "9 ENTER", 9, true},
    };
    for (const auto& rw : rows) {
        auto f = typed(rw.keys);
        EXPECT_EQ(f->r.a.rec.address[0], rw.value) << rw.keys;
        EXPECT_EQ(f->r.a.form.fld.cur, rw.accepted ? 1 : 0) << rw.keys;
        if (rw.accepted) {
            EXPECT_EQ(f->bells(), 0) << rw.keys;
            // The field shows the new number as the focus leaves it.
            const auto t = f->texts();
            EXPECT_NE(std::find(t.begin(), t.end(), text_event{130, 50, 15, std::to_string(rw.value)}),
                      t.end())
                << rw.keys;
        } else {
            EXPECT_EQ(lines_before_bells(*f), std::vector<std::string>{addr_message}) << rw.keys;
        }
    }
}

TEST(NumericEntry, PasswordEntriesGiveTheirNumber) {
    struct row {
        std::string keys;
        std::uint32_t value;
        int cur_after;
    };
    const row rows[] = {
        {"4 2 ENTER", 42, 12},
        {"1 2 3 4 5 ENTER", 1234, 12},  // the fifth digit is dropped
        {"9 9 9 9 DOWN", 9999, 12},
        // Four places for the password, spaces included.
        {"1 " + repeat("SPACE", 5) + repeat("BKSP", 4) + "9 ENTER", 9, 12},
        {"1 BKSP ENTER SPACE", 0, 11},  // empty gives 0, which the password refuses
    };
    for (const auto& rw : rows) {
        form_run f;
        f.run("TAB TAB DOWN " + rw.keys);
        EXPECT_EQ(f.r.a.rec.password, rw.value) << rw.keys;
        EXPECT_EQ(f.r.a.form.fld.cur, rw.cur_after) << rw.keys;
        EXPECT_EQ(f.bells(), 0) << rw.keys;
    }
}

TEST(NumericEntry, TheBoxShowsWhatIsTyped) {
    struct cell {
        int x;
        char ch;
    };
    struct row {
        std::string keys;
        int y;                    // the text line
        int x1, x2;               // the value area
        std::vector<cell> cells;  // what the area shows; grey elsewhere
    };
    const row rows[] = {
        {"1 2", 50, 110, 215, {{130, '1'}, {139, '2'}}},
        {"1 2 BKSP", 50, 110, 215, {{130, '1'}}},
        {"1 BKSP", 50, 110, 215, {}},
        {"1 2 LEFT", 50, 110, 215, {{130, '1'}}},
        {"1 SPACE 2", 50, 110, 215, {{130, '1'}, {148, '2'}}},  // a space leaves its cell blank
        {"1 2 3 4 5 6 7 8", 50, 110, 215,
         {{130, '1'}, {139, '2'}, {148, '3'}, {157, '4'}, {166, '5'}, {175, '6'}, {184, '7'}}},
        {"7 ENTER SPACE", 50, 110, 215, {{130, '7'}}},  // a refused entry stays in the box
        {"TAB TAB DOWN 1 2 3 4 5", 140, 320, 425,
         {{350, '1'}, {359, '2'}, {368, '3'}, {377, '4'}}},
    };
    for (const auto& rw : rows) {
        form_run f;
        f.r.a.rec.a1 = 1;
        f.r.a.rec.address[0] = 2097151;
        f.r.a.rec.password = 8888;
        f.run(rw.keys);
        const framebuffer& g = f.r.fb;
        int x = rw.x1;
        for (const cell& c : rw.cells) {
            EXPECT_TRUE(all_colour(g, x, rw.y, c.x - 1, rw.y + 15, 7)) << rw.keys << " before " << c.x;
            EXPECT_TRUE(all_colour(g, c.x, rw.y, c.x + 7, rw.y + 3, 7)) << rw.keys;
            EXPECT_TRUE(cell_shows(g, c.x, rw.y + 4, c.ch, 15, 7)) << rw.keys << " cell " << c.x;
            EXPECT_TRUE(all_colour(g, c.x, rw.y + 12, c.x + 7, rw.y + 15, 7)) << rw.keys;
            x = c.x + 8;
        }
        EXPECT_TRUE(all_colour(g, x, rw.y, rw.x2, rw.y + 15, 7)) << rw.keys << " after " << x;
    }
}

TEST(NumericEntry, RefusedAddressAnsweredWithAnArrowRingsForItsScanCode) {
    auto f = typed("7 ENTER DOWN");
    EXPECT_EQ(lines_before_bells(*f), (std::vector<std::string>{addr_message, "key 0x50"}));
    EXPECT_EQ(f->r.a.form.fld.cur, 0);
    EXPECT_EQ(f->r.a.rec.address[0], 7u);
}

TEST(NumericEntry, LineEditorStoresTheTextAndCountsIt) {
    struct row {
        const char* keys;
        int maxlen;
        std::string text;
        int result;
    };
    const row rows[] = {
        {"1 2 ENTER", 7, "12", 3},
        {"ENTER", 7, "", 1},
        {"1 SPACE SPACE ENTER", 7, "1  ", 4},
        {"SPACE 1 ENTER", 7, "1", 2},                     // no space before the first character
        {"1 SPACE SPACE SPACE 2 ENTER", 2, "1 2", 4},     // maxlen bounds the spaces only
        {"A b ~ ENTER", 7, "Ab~", 4},
    };
    for (const auto& rw : rows) {
        form_run f;
        f.draw_screen();
        f.r.a.form.fld.cur = 2;
        cur_position(f.r.a.form);
        f.r.keys(rw.keys);
        char buf[79];
        std::fill(std::begin(buf), std::end(buf), 'x');
        EXPECT_EQ(pagerid::getline(f.r.a.form, rw.maxlen, buf), rw.result) << rw.keys;
        EXPECT_EQ(std::string(buf), rw.text) << rw.keys;
        EXPECT_EQ(f.r.keyq.remaining(), 0u) << rw.keys;
    }
}

TEST(NumericEntry, EntryPositionOfEachField) {
    const struct {
        int cur;
        unsigned x, y;
    } rows[] = {{0, 120, 50}, {1, 120, 80}, {2, 120, 110}, {3, 120, 140}, {11, 330, 140},
                {4, 1, 2},    {7, 1, 2},    {12, 1, 2},    {13, 1, 2}};
    for (const auto& rw : rows) {
        form_run f;
        f.r.a.form.fld.cur_x = 1;
        f.r.a.form.fld.cur_y = 2;
        f.r.a.form.fld.cur = static_cast<std::uint16_t>(rw.cur);
        cur_position(f.r.a.form);
        EXPECT_EQ(f.r.a.form.fld.cur_x, rw.x) << rw.cur;
        EXPECT_EQ(f.r.a.form.fld.cur_y, rw.y) << rw.cur;
    }
}

TEST(DosAtol, ConvertsAsA32BitSignedLongWith32BitWrapping) {
    const struct {
        const char* s;
        std::uint32_t v;
    } rows[] = {
        {"", 0},
        {"42", 42},
        {" \t\n\v\f\r42", 42},
        {"+5", 5},
        {"-3", 4294967293u},
        {"-0", 0},
        {"-", 0},
        {"- 3", 0},
        {"--3", 0},
        {"a12", 0},
        {"12a3", 12},
        {"1 2", 1},
        {"0012", 12},
        {"2147483648", 2147483648u},
        {"4294967295", 4294967295u},
        {"4294967296", 0},             // wraps as 32-bit arithmetic
        {"99999999999", 1215752191u},  // 99999999999 mod 2^32
        {"-2147483648", 2147483648u},
    };
    for (const auto& rw : rows) EXPECT_EQ(dos_atol(rw.s), rw.v) << '"' << rw.s << '"';
}
