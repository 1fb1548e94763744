// The field index and moving the focus between the two columns of fields.
#include "form/fields.hpp"

#include "draw/text.hpp"
#include "form/values.hpp"
#include "shell/app.hpp"

namespace pagerid {

namespace {

constexpr std::uint32_t max_address = 2097151;  // 0x1FFFFF, 21 bits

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

void clear_message_area(app& a) { a.fb().putimage(8, 323, a.reg.size, 0); }

// Message, bell, one byte of the keyboard (of an extended key only its 0, so
// the scan code comes to the command loop next), then the field as it was.
int refuse(app& a, const char* message) {
    clear_message_area(a);
    suchuhz16(a, 50, 370, 2, 1, 10, message);
    a.con().putch(7);
    a.con().getch();
    clear_message_area(a);
    display_value(a, 0);
    return 2;
}

// Redraws the field being left, then its range check: the text of the
// refusal, or null when the focus may leave.
const char* leave_check(app& a, const refusal_texts& t) {
    display_value(a, 1);
    const unsigned cur = a.fld.cur;
    if (cur == 11 && (a.rec.password < 1 || a.rec.password > 9999)) return t.password;
    if (cur < 4) {
        // The stored number counts even while the address is switched off.
        const std::uint32_t v = a.rec.address[cur];
        if ((v >= 1 && v <= 7) || v > max_address) return t.address;
    }
    return nullptr;
}

int arrive(app& a, unsigned next) {
    a.fld.cur = static_cast<std::uint16_t>(next);
    move_cur(a);
    display_value(a, 0);
    return 2;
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

void move_cur(app& a) {
    framebuffer& g = a.fb();
    frame(g, field_box(a.fld.cur_old), 15, 8);  // raised again
    a.fld.cur_old = a.fld.cur;
    frame(g, field_box(a.fld.cur), 8, 15);      // sunken: the focus
}

// The text cursor belongs to the DOS text screen; under a graphics window
// there is none to hide or show.
void de_cur(app&) {}
void re_cur(app&) {}

int downitem(app& a) {
    if (const char* m = leave_check(a, down_texts)) return refuse(a, m);
    unsigned next = a.fld.cur + 1u;
    if (next == 7) next = 8;
    if (next > 12) next = 0;
    return arrive(a, next);
}

int upitem(app& a) {
    if (const char* m = leave_check(a, up_texts)) return refuse(a, m);
    unsigned next = a.fld.cur == 0 ? 12u : a.fld.cur - 1u;
    if (next == 7) next = 6;
    return arrive(a, next);
}

int rightitem(app& a) {
    if (const char* m = leave_check(a, right_texts)) return refuse(a, m);
    unsigned next = a.fld.cur;
    if (next <= 4) next += 8;                     // 0..4 -> 8..12
    else if (next >= 8 && next <= 12) next -= 8;  // and back
    // 5 and 6 have no partner: the marker is drawn again in place.
    return arrive(a, next);
}

// Tab jumps between the three blocks of fields and checks nothing.
int tabitem(app& a) {
    display_value(a, 1);
    unsigned next;
    if (a.fld.cur < 4) {
        de_cur(a);
        next = 4;
    } else if (a.fld.cur < 10) {
        re_cur(a);
        next = 10;
    } else {
        re_cur(a);
        next = 0;
    }
    return arrive(a, next);
}

}  // namespace pagerid
