// The field index and moving the focus between the two columns of fields.
#include "form/fields.hpp"

#include "draw/colours.hpp"
#include "form/message_area.hpp"
#include "form/values.hpp"
#include "settings/codec.hpp"

namespace pagerid {

namespace {

// The messages a refused move shows, one set per operation.
struct refusal_texts {
    const char* password;
    const char* address;
};

constexpr refusal_texts down_texts{" PASSWORD RANGE IS FROM 1 TO 9999    ",
                                   " ADDRESS RANGE IS FROM 8 TO 2097151        "};
constexpr refusal_texts up_texts{" PASSWORD RANGE IS FROM 1 TO 9999        ",
                                 " ADDRESS RANGE IS FROM 8 TO 2097151 .      "};
constexpr refusal_texts right_texts{" PASSWORD WORD RANGE IS FROM 1 TO 9999  ",
                                    " ADDRESS RANGE IS FROM 8 TO 2097151 .      "};

// The refusal, then the field as it was.
int refuse(form_state& f, const char* message) {
    refuse_with_bell(f, message);
    display_value(f, 0);
    return key_handled;
}

// Redraws the field being left, then its range check: the text of the
// refusal, or null when the focus may leave.
const char* leave_check(form_state& f, const refusal_texts& t) {
    display_value(f, 1);
    const unsigned cur = f.fld.cur;
    if (cur == 11 && (f.rec.password < 1 || f.rec.password > 9999)) return t.password;
    if (cur < 4) {
        // The stored number counts even while the address is switched off.
        const std::uint32_t v = f.rec.address[cur];
        if ((v >= 1 && v <= 7) || v > max_address) return t.address;
    }
    return nullptr;
}

int arrive(form_state& f, unsigned next) {
    f.fld.cur = static_cast<std::uint16_t>(next);
    move_cur(f);
    display_value(f, 0);
    return key_handled;
}

// One frame of four lines; the order decides the colour of the two corners
// that two lines share.
void frame(framebuffer& g, const box& b, int first, int second) {
    g.setcolor(first);
    g.line(b.l, b.t, b.r, b.t);
    g.line(b.l, b.t, b.l, b.b);
    g.setcolor(second);
    g.line(b.l, b.b, b.r, b.b);
    g.line(b.r, b.t, b.r, b.b);
}

}  // namespace

box field_box(int i) {
    const int col = i / 8, row = i % 8;
    return {100 + 210 * col, 46 + 30 * row, 220 + 210 * col, 75 + 30 * row};
}

void move_cur(form_state& f) {
    framebuffer& g = f.g;
    frame(g, field_box(f.fld.cur_old), colour::white, colour::dark_grey);  // raised again
    f.fld.cur_old = f.fld.cur;
    frame(g, field_box(f.fld.cur), colour::dark_grey, colour::white);      // sunken: the focus
}

// A text cursor belongs to a text screen; on the graphics screen there is
// none to hide or show.
void de_cur(form_state&) {}
void re_cur(form_state&) {}

int downitem(form_state& f) {
    if (const char* m = leave_check(f, down_texts)) return refuse(f, m);
    unsigned next = f.fld.cur + 1u;
    if (next == 7) next = 8;
    if (next > 12) next = 0;
    return arrive(f, next);
}

int upitem(form_state& f) {
    if (const char* m = leave_check(f, up_texts)) return refuse(f, m);
    unsigned next = f.fld.cur == 0 ? 12u : f.fld.cur - 1u;
    if (next == 7) next = 6;
    return arrive(f, next);
}

int rightitem(form_state& f) {
    if (const char* m = leave_check(f, right_texts)) return refuse(f, m);
    unsigned next = f.fld.cur;
    if (next <= 4) next += 8;                     // 0..4 -> 8..12
    else if (next >= 8 && next <= 12) next -= 8;  // and back
    // 5 and 6 have no partner: the marker is drawn again in place.
    return arrive(f, next);
}

// Tab jumps between the three blocks of fields and checks nothing.
int tabitem(form_state& f) {
    display_value(f, 1);
    unsigned next;
    if (f.fld.cur < 4) {
        de_cur(f);
        next = 4;
    } else if (f.fld.cur < 10) {
        re_cur(f);
        next = 10;
    } else {
        re_cur(f);
        next = 0;
    }
    return arrive(f, next);
}

}  // namespace pagerid
