// What each field shows in its box, the help line, and the space bar.
#include "form/values.hpp"

#include <cstdint>
#include <cstdio>

#include "draw/colours.hpp"
#include "draw/frames.hpp"
#include "form/form_state.hpp"
#include "form/message_area.hpp"

namespace pagerid {

namespace {

constexpr int value_color = colour::white;
constexpr int help_color = colour::light_green;

int row_y(unsigned cur) { return 50 + 30 * static_cast<int>(cur % 8); }

// Blanks a value area with the grey patch saved off the first box.
void blank(form_state& f, int x, int y) { f.g.putimage(x, y, f.reg.size1, 0); }

// Decimal as the 32-bit ltoa gave it: the number is taken as signed.
struct decimal {
    explicit decimal(std::uint32_t v) {
        std::snprintf(s, sizeof s, "%ld", static_cast<long>(static_cast<std::int32_t>(v)));
    }
    char s[25];
};

void draw_choice(form_state& f, int bx, int x, int y, const char* t) {
    blank(f, bx, y);
    if (t) f.pen.text(x, y, value_color, t);
}

void draw_slogan(form_state& f) {
    item_black(f.g, 460, 110, 630, 190);
    for (int n = 0; n < 4; ++n) {
        const std::uint16_t* w = f.rec.welcome(n);
        char eep_string[25] = {};
        for (int i = 0; i < 20; ++i) eep_string[i] = static_cast<char>(w[i] & 0xFF);
        // A zero byte ends the line early through the string's own end.
        f.pen.text(460, 110 + 20 * n, value_color, eep_string);
    }
}

}  // namespace

void display_value(form_state& f, int flag) {
    (void)flag;  // callers tell leaving from arriving; the picture is the same
    const settings_record& r = f.rec;
    const unsigned cur = f.fld.cur;
    const int y = row_y(cur);
    switch (cur) {
        case 0: case 1: case 2: case 3:
            blank(f, 110, y);
            if (r.flag(static_cast<int>(cur)) == 0) f.pen.text(140, y, value_color, "OFF ");
            else f.pen.text(130, y, value_color, decimal(r.address[cur]).s);
            break;
        case 4: case 5: case 6:
            draw_choice(f, 110, cur == 4 ? 120 : 130, y, choice_text(r, int(cur)));
            break;
        case 8:
            draw_choice(f, 320, 345, y, choice_text(r, 8));
            break;
        case 9:
            // " NOT DISPLAY " sits two pixels further left than the others.
            draw_choice(f, 320, r.antemode == 1 ? 325 : 327, y, choice_text(r, 9));
            break;
        case 10:
            draw_choice(f, 320, 320, y, choice_text(r, 10));
            break;
        case 11:
            blank(f, 320, y);
            f.pen.text(350, y, value_color, decimal(r.password).s);
            break;
        case 12:
            draw_choice(f, 320, 320, y, choice_text(r, 12));
            break;
        case 13:
            draw_slogan(f);
            break;
        default:  // 7 and beyond 13: no field
            break;
    }
}

void chgspf(form_state& f) {
    settings_record& r = f.rec;
    const unsigned cur = f.fld.cur;
    auto step = [](std::uint16_t& v, unsigned last, unsigned first) {
        v = static_cast<std::uint16_t>(v + 1u);
        if (v > last) v = static_cast<std::uint16_t>(first);
    };
    switch (cur) {
        case 0: case 1: case 2: case 3: {
            // The stored number is kept; only whether it is sent changes.
            std::int16_t& on = r.flag(static_cast<int>(cur));
            on = static_cast<std::int16_t>(on ^ 1);
            break;
        }
        case 4: step(r.baudrate, 2, 0); break;
        case 5: r.polarity ^= 1u; break;
        case 6: r.handmode ^= 1u; break;
        case 8: r.callmode ^= 1u; break;
        case 9: step(r.antemode, 2, 0); break;
        case 10: step(r.incmode, 2, 0); break;
        case 12: step(r.language, 4, 1); break;
        default: return;  // the password and the non-fields have no cycle
    }
    display_value(f, 0);
}

void helpbar(form_state& f) {
    clear_message_area(f);
    switch (f.fld.cur) {
        case 0: case 1: case 2: case 3:
            f.pen.text(50, message_y, help_color, " ADDRESS RANGE IS FROM 8 TO 2097151 .      ");
            break;
        case 4: case 5: case 6: case 8: case 10: case 12:
            f.pen.text(50, message_y, help_color, "PRESS SPC KEY TO CHANGE VALUE ");
            break;
        case 9:
            f.pen.text(30, message_y, help_color, "PRESS SPC KEY TO CHANGE VALUE ");
            f.pen.text(30, 380, help_color, "DISPLAY    --> OUT OF RANGE THEN DISPLAY ANTE");
            f.pen.text(30, 390, help_color, "NOT DISPLAY--> OUT OF RANGE NOT DISPLAY ANTE");
            f.pen.text(30, 400, help_color, "DISABLE    --> DISABLE THIS FUNCTION");
            break;
        case 11:
            f.pen.text(50, message_y, help_color, " PASSWORD RANGE IS FROM 1 TO 9999 .  ");
            break;
        default:
            break;
    }
}

void display_all(form_state& f) {
    f.fld.cur_temp = f.fld.cur;
    for (std::uint16_t i = 0; i <= 13; ++i) {
        f.fld.cur = i;
        display_value(f, 1);
    }
    f.fld.cur = f.fld.cur_temp;
}

}  // namespace pagerid
