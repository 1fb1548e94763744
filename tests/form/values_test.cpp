// What each field shows, the help line of each field, and the space bar.
#include <gtest/gtest.h>

#include <functional>

#include "form/values.hpp"
#include "support/session.hpp"

using namespace pagerid;
using namespace pagerid::test;

namespace {

using setup_fn = std::function<void(settings_record&)>;

struct screen : form_run {
    screen() { draw_screen(); }
    // Field cur drawn once more; the texts that drew it.
    std::vector<text_event> show(int cur, int flag = 0) {
        r.a.form.fld.cur = static_cast<std::uint16_t>(cur);
        const auto m = mark();
        display_value(r.a.form, flag);
        return texts(m);
    }
};

// The value area display_value blanks for field cur.
struct area {
    int x1, y1, x2, y2;
};
area value_area(int cur) {
    const int x = cur < 8 ? 110 : 320, y = 50 + 30 * (cur % 8);
    return {x, y, x + 105, y + 15};
}

// The first visible character of t sits in its 8 x 8 cell, white on grey.
bool first_glyph_drawn(const framebuffer& g, const text_event& t) {
    for (std::size_t k = 0; k < t.bytes.size(); ++k)
        if (t.bytes[k] != ' ')
            return cell_shows(g, t.x + 8 * int(k), t.y + 4, t.bytes[k], 15, 7);
    return false;
}

}  // namespace

TEST(ValueDisplay, EachValueShowsItsTextAtItsPlace) {
    struct row {
        int cur;
        setup_fn setup;
        int x;
        const char* text;  // null: the value is outside the table, the box stays blank
    };
    auto addr = [](int k, std::uint32_t v, std::int16_t flag) {
        return [=](settings_record& s) {
            s.address[k] = v;
            s.flag(k) = flag;
        };
    };
    const row rows[] = {
        {0, addr(0, 123, 0), 140, "OFF "},
        {2, addr(2, 5, 0), 140, "OFF "},
        {2, addr(2, 0, 1), 130, "0"},
        {3, addr(3, 2097151, 1), 130, "2097151"},
        {1, addr(1, 12, 2), 130, "12"},           // any flag but 0 is on
        {1, addr(1, 4294967293u, 1), 130, "-3"},  // decimal of the signed 32-bit number
        {4, [](auto& s) { s.baudrate = 0; }, 120, " 512 bps"},
        {4, [](auto& s) { s.baudrate = 1; }, 120, " 1200bps"},
        {4, [](auto& s) { s.baudrate = 2; }, 120, " 2400bps"},
        {4, [](auto& s) { s.baudrate = 3; }, 0, nullptr},
        {5, [](auto& s) { s.polarity = 1; }, 130, "NORMAL "},
        {5, [](auto& s) { s.polarity = 0; }, 130, "INVERT "},
        {5, [](auto& s) { s.polarity = 2; }, 0, nullptr},
        {6, [](auto& s) { s.handmode = 0; }, 130, "ENABLE "},
        {6, [](auto& s) { s.handmode = 1; }, 130, "DISABLE"},
        {6, [](auto& s) { s.handmode = 2; }, 0, nullptr},
        {8, [](auto& s) { s.callmode = 1; }, 345, "ALPHA"},
        {8, [](auto& s) { s.callmode = 0; }, 345, "NUMERIC "},
        {8, [](auto& s) { s.callmode = 2; }, 0, nullptr},
        {9, [](auto& s) { s.antemode = 0; }, 327, "  DISPLAY    "},
        {9, [](auto& s) { s.antemode = 1; }, 325, " NOT DISPLAY "},
        {9, [](auto& s) { s.antemode = 2; }, 327, "  DISABLE    "},
        {9, [](auto& s) { s.antemode = 3; }, 0, nullptr},
        {10, [](auto& s) { s.incmode = 0; }, 320, "   DISABLE   "},
        {10, [](auto& s) { s.incmode = 1; }, 320, "1,2ADDR INC 1"},
        {10, [](auto& s) { s.incmode = 2; }, 320, "1 ADDR INC 1 "},
        {10, [](auto& s) { s.incmode = 3; }, 0, nullptr},
        {11, [](auto& s) { s.password = 5837; }, 350, "5837"},
        {11, [](auto& s) { s.password = 0; }, 350, "0"},
        {11, [](auto& s) { s.password = 10000; }, 350, "10000"},
        {12, [](auto& s) { s.language = 1; }, 320, "  ENGLISH    "},
        {12, [](auto& s) { s.language = 2; }, 320, "   LATIN     "},
        {12, [](auto& s) { s.language = 3; }, 320, " PORTUGUESE  "},
        {12, [](auto& s) { s.language = 4; }, 320, "   RUSSIAN   "},
        {12, [](auto& s) { s.language = 0; }, 0, nullptr},
        {12, [](auto& s) { s.language = 5; }, 0, nullptr},
    };
    for (const auto& rw : rows) {
        screen s;
        rw.setup(s.r.a.rec);
        const area ar = value_area(rw.cur);
        // Something already in the box, which must go.
        s.r.fb.setfillstyle(1, 15);
        s.r.fb.bar(ar.x1, ar.y1, ar.x2, ar.y2);
        const auto t = s.show(rw.cur);
        const int y = 50 + 30 * (rw.cur % 8);
        const std::string what = std::to_string(rw.cur) + " " + (rw.text ? rw.text : "(blank)");
        if (rw.text) {
            ASSERT_EQ(t, (std::vector<text_event>{{rw.x, y, 15, rw.text}})) << what;
            EXPECT_TRUE(first_glyph_drawn(s.r.fb, t[0])) << what;
        } else {
            EXPECT_TRUE(t.empty()) << what;
            EXPECT_TRUE(all_colour(s.r.fb, ar.x1, ar.y1, ar.x2, ar.y2, 7)) << what;
        }
    }
}

TEST(ValueDisplay, IndicesWithoutAFieldDrawNothing) {
    for (int cur : {7, 14, 200}) {
        screen s;
        const auto before = s.r.fb.snapshot().px;
        EXPECT_TRUE(s.show(cur).empty()) << cur;
        EXPECT_TRUE(s.r.fb.snapshot().px == before) << cur;
    }
}

TEST(ValueDisplay, SloganPanelIsClearedBlueThenTheFourLines) {
    screen s;
    auto put = [](std::uint16_t* w, std::string_view bytes) {
        for (std::size_t i = 0; i < 20; ++i) w[i] = i < bytes.size() ? std::uint8_t(bytes[i]) : 0;
    };
    put(s.r.a.rec.welcome1, "HELLO");
    put(s.r.a.rec.welcome2, std::string_view("AB\0CD", 5));  // a zero ends the line early
    put(s.r.a.rec.welcome3, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // only 20 places
    const std::string hz = "\xB0\xA1\xB0\xA2\xB0\xA3\xB0\xA4\xB0\xA5\xB0\xA6\xB0\xA7\xB0\xA8\xB0\xA9\xB0\xAA";
    put(s.r.a.rec.welcome4, hz);
    s.r.a.rec.welcome2[5] = 0x145;  // only the low byte is text
    s.r.fb.setfillstyle(1, 15);
    s.r.fb.bar(460, 110, 630, 190);

    EXPECT_EQ(s.show(13), (std::vector<text_event>{{460, 110, 15, "HELLO"},
                                                   {460, 130, 15, "AB"},
                                                   {460, 150, 15, "ABCDEFGHIJKLMNOPQRST"},
                                                   {460, 170, 15, hz}}));
    const framebuffer& g = s.r.fb;
    EXPECT_TRUE(cell_shows(g, 460, 114, 'H', 15, 1));
    EXPECT_TRUE(cell_shows(g, 612, 154, 'T', 15, 1));  // twentieth character: x 612..619
    EXPECT_TRUE(all_colour(g, 460, 110, 630, 113, 1));  // above the first line's glyphs
    EXPECT_TRUE(all_colour(g, 476, 134, 630, 141, 1));  // after "AB"
    EXPECT_TRUE(all_colour(g, 460, 187, 630, 190, 1));  // under the last line
}

TEST(ValueDisplay, FlagDoesNotChangeThePicture) {
    screen zero, one;
    for (int cur = 0; cur <= 13; ++cur) {
        EXPECT_EQ(zero.show(cur, 0), one.show(cur, 1)) << cur;
        EXPECT_TRUE(zero.r.fb.snapshot().px == one.r.fb.snapshot().px) << cur;
    }
}

TEST(ValueDisplay, DisplayAllDrawsEveryFieldInIndexOrderAndKeepsTheFocus) {
    screen s;
    s.r.a.rec.a2 = 1;
    s.r.a.rec.address[1] = 4711;
    s.r.a.form.fld.cur = 9;
    const auto m = s.mark();
    display_all(s.r.a.form);
    EXPECT_EQ(s.r.a.form.fld.cur, 9);
    EXPECT_EQ(s.texts(m), (std::vector<text_event>{
                              {140, 50, 15, "OFF "},
                              {130, 80, 15, "4711"},
                              {140, 110, 15, "OFF "},
                              {140, 140, 15, "OFF "},
                              {120, 170, 15, " 1200bps"},
                              {130, 200, 15, "NORMAL "},
                              {130, 230, 15, "ENABLE "},
                              {345, 50, 15, "ALPHA"},
                              {327, 80, 15, "  DISPLAY    "},
                              {320, 110, 15, "   DISABLE   "},
                              {350, 140, 15, "5837"},
                              {320, 170, 15, "   RUSSIAN   "},
                              {460, 110, 15, ""},
                              {460, 130, 15, ""},
                              {460, 150, 15, ""},
                              {460, 170, 15, ""},
                          }));
}

TEST(ValueCycling, SpaceStepsEachFieldThroughItsValues) {
    struct row {
        int cur;
        setup_fn setup;
        std::function<int(const settings_record&)> get;
        std::vector<int> values;         // after each press
        std::vector<text_event> shown;   // the text after each press; empty bytes: blank
    };
    const row rows[] = {
        {4, [](auto& s) { s.baudrate = 0; }, [](auto& s) { return s.baudrate; }, {1, 2, 0},
         {{120, 170, 15, " 1200bps"}, {120, 170, 15, " 2400bps"}, {120, 170, 15, " 512 bps"}}},
        {4, [](auto& s) { s.baudrate = 3; }, [](auto& s) { return s.baudrate; }, {0},
         {{120, 170, 15, " 512 bps"}}},
        {5, [](auto& s) { s.polarity = 1; }, [](auto& s) { return s.polarity; }, {0, 1},
         {{130, 200, 15, "INVERT "}, {130, 200, 15, "NORMAL "}}},
        {5, [](auto& s) { s.polarity = 2; }, [](auto& s) { return s.polarity; }, {3}, {{}}},
        {6, [](auto& s) { s.handmode = 0; }, [](auto& s) { return s.handmode; }, {1, 0},
         {{130, 230, 15, "DISABLE"}, {130, 230, 15, "ENABLE "}}},
        {8, [](auto& s) { s.callmode = 1; }, [](auto& s) { return s.callmode; }, {0, 1},
         {{345, 50, 15, "NUMERIC "}, {345, 50, 15, "ALPHA"}}},
        {9, [](auto& s) { s.antemode = 0; }, [](auto& s) { return s.antemode; }, {1, 2, 0},
         {{325, 80, 15, " NOT DISPLAY "}, {327, 80, 15, "  DISABLE    "},
          {327, 80, 15, "  DISPLAY    "}}},
        {10, [](auto& s) { s.incmode = 0; }, [](auto& s) { return s.incmode; }, {1, 2, 0},
         {{320, 110, 15, "1,2ADDR INC 1"}, {320, 110, 15, "1 ADDR INC 1 "},
          {320, 110, 15, "   DISABLE   "}}},
        {12, [](auto& s) { s.language = 4; }, [](auto& s) { return s.language; }, {1, 2, 3, 4, 1},
         {{320, 170, 15, "  ENGLISH    "}, {320, 170, 15, "   LATIN     "},
          {320, 170, 15, " PORTUGUESE  "}, {320, 170, 15, "   RUSSIAN   "},
          {320, 170, 15, "  ENGLISH    "}}},
        {12, [](auto& s) { s.language = 0; }, [](auto& s) { return s.language; }, {1},
         {{320, 170, 15, "  ENGLISH    "}}},
        // The flag goes on and off; the number stays.
        {0, [](auto& s) { s.address[0] = 1234; s.a1 = 0; }, [](auto& s) { return s.a1; },
         {1, 0, 1}, {{130, 50, 15, "1234"}, {140, 50, 15, "OFF "}, {130, 50, 15, "1234"}}},
        {3, [](auto& s) { s.address[3] = 99; s.a4 = 1; }, [](auto& s) { return s.a4; }, {0, 1},
         {{140, 140, 15, "OFF "}, {130, 140, 15, "99"}}},
    };
    for (const auto& rw : rows) {
        screen s;
        rw.setup(s.r.a.rec);
        s.r.a.form.fld.cur = static_cast<std::uint16_t>(rw.cur);
        const std::uint32_t addr = rw.cur < 4 ? s.r.a.rec.address[rw.cur] : 0;
        for (std::size_t n = 0; n < rw.values.size(); ++n) {
            const auto m = s.mark();
            chgspf(s.r.a.form);
            const std::string what = "field " + std::to_string(rw.cur) + " press " + std::to_string(n + 1);
            EXPECT_EQ(rw.get(s.r.a.rec), rw.values[n]) << what;
            const auto t = s.texts(m);
            if (rw.shown[n].bytes.empty()) {
                EXPECT_TRUE(t.empty()) << what;
                const area ar = value_area(rw.cur);
                EXPECT_TRUE(all_colour(s.r.fb, ar.x1, ar.y1, ar.x2, ar.y2, 7)) << what;
            } else {
                EXPECT_EQ(t, std::vector<text_event>{rw.shown[n]}) << what;
            }
            EXPECT_EQ(s.r.a.form.fld.cur, rw.cur) << what;
        }
        if (rw.cur < 4) {
            EXPECT_EQ(s.r.a.rec.address[rw.cur], addr);
        }
    }
}

TEST(ValueCycling, FieldsWithoutACycleChangeAndRedrawNothing) {
    for (int cur : {7, 11, 13, 14}) {
        screen s;
        s.show(13);
        s.r.a.form.fld.cur = static_cast<std::uint16_t>(cur);
        const settings_record before = s.r.a.rec;
        const auto px = s.r.fb.snapshot().px;
        const auto m = s.mark();
        chgspf(s.r.a.form);
        EXPECT_EQ(s.r.a.rec, before) << cur;
        EXPECT_TRUE(s.texts(m).empty()) << cur;
        EXPECT_TRUE(s.r.fb.snapshot().px == px) << cur;
    }
}

TEST(HelpLine, EachFieldHasItsHelpInAClearedMessageArea) {
    const std::vector<text_event> address{{50, 370, 10, " ADDRESS RANGE IS FROM 8 TO 2097151 .      "}};
    const std::vector<text_event> space{{50, 370, 10, "PRESS SPC KEY TO CHANGE VALUE "}};
    const std::vector<text_event> ante{
        {30, 370, 10, "PRESS SPC KEY TO CHANGE VALUE "},
        {30, 380, 10, "DISPLAY    --> OUT OF RANGE THEN DISPLAY ANTE"},
        {30, 390, 10, "NOT DISPLAY--> OUT OF RANGE NOT DISPLAY ANTE"},
        {30, 400, 10, "DISABLE    --> DISABLE THIS FUNCTION"}};
    const std::vector<text_event> password{{50, 370, 10, " PASSWORD RANGE IS FROM 1 TO 9999 .  "}};
    const struct {
        int cur;
        const std::vector<text_event>& help;
    } rows[] = {{0, address}, {1, address}, {2, address}, {3, address}, {4, space},
                {5, space},   {6, space},   {8, space},   {9, ante},    {10, space},
                {11, password}, {12, space}};
    for (const auto& rw : rows) {
        screen s;
        // Whatever the last message was, it goes.
        s.r.fb.setfillstyle(1, 14);
        s.r.fb.bar(8, 323, 431, 448);
        s.r.a.form.fld.cur = static_cast<std::uint16_t>(rw.cur);
        const auto m = s.mark();
        helpbar(s.r.a.form);
        EXPECT_EQ(s.texts(m), rw.help) << rw.cur;
        EXPECT_TRUE(all_colour(s.r.fb, 8, 323, 431, 365, 0)) << rw.cur;
        EXPECT_TRUE(all_colour(s.r.fb, 8, 412, 431, 448, 0)) << rw.cur;
        EXPECT_TRUE(cell_shows(s.r.fb, rw.help[0].x + 8, rw.help[0].y + 4, rw.help[0].bytes[1], 10, 0))
            << rw.cur;
    }
}
