// Typing an address or the password straight into its value box.
#include "form/entry.hpp"

#include <string_view>

#include "draw/text.hpp"
#include "form/fields.hpp"
#include "shell/app.hpp"

namespace pagerid {

namespace {

constexpr std::string_view block{"\xDB", 1};  // a full 8 x 8 square in the built-in font
constexpr int cell_w = 9;

bool is_password(const app& a) { return a.fld.cur == 11; }
int entry_length(const app& a) { return is_password(a) ? 4 : 7; }

// Cell k of the entry: where its character goes.
struct cell_at {
    int x0, y;
    int x(int k) const { return x0 + cell_w * k; }
};

cell_at cells(const app& a) {
    const int offset = is_password(a) ? 20 : 10;
    return {static_cast<int>(a.fld.cur_x) + offset, static_cast<int>(a.fld.cur_y) + 4};
}

void draw_block(framebuffer& g, int color, int x, int y) {
    g.setcolor(color);
    g.outtextxy(x, y, block);
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int cur_position(app& a) {
    field_index& f = a.fld;
    switch (f.cur) {
        case 0: case 1: case 2: case 3:
            f.cur_x = 120;
            f.cur_y = 50u + 30u * f.cur;
            break;
        case 11:
            f.cur_x = 330;
            f.cur_y = 140;
            break;
        default:  // no entry on the other fields
            break;
    }
    return 0;
}

int getline(app& a, int maxlen, char* buffer) {
    framebuffer& g = a.fb();
    console& con = a.con();
    g.putimage(static_cast<int>(a.fld.cur_x) - 10, static_cast<int>(a.fld.cur_y), a.reg.size1, 0);

    const int length = entry_length(a);
    const cell_at c = cells(a);
    const int bk = a.reg.bkcolor;
    int i = 0;

    // Wipes the last character off the box and out of the text.
    auto rub_out = [&] {
        draw_block(g, bk, c.x(i), c.y);
        --i;
        buffer[i] = 0;
        draw_block(g, 7, c.x(i), c.y);
    };

    for (bool done = false; !done;) {
        const char ch = static_cast<char>(con.getch());
        if (i < length && static_cast<signed char>(ch) > 0x20) {
            draw_block(g, bk, c.x(i), c.y);
            g.setcolor(15);
            g.outtextxy(c.x(i), c.y, std::string_view(&ch, 1));
            buffer[i] = ch;
            ++i;
            draw_block(g, 7, c.x(i), c.y);
            continue;
        }
        switch (ch) {
            case 13:
                draw_block(g, bk, c.x(i), c.y);
                done = true;
                break;
            case 8:
                if (i > 0) rub_out();
                break;
            case ' ':
                // Not drawn: the cell just stays blank.
                if (i > 0 && i < maxlen) buffer[i++] = ' ';
                break;
            case 0: {
                const std::uint8_t sc = con.getch();
                if (sc == 0x4B && i > 0) rub_out();  // Left arrow
                else if (sc == 0x50) done = true;    // Down arrow
                break;
            }
            default:  // ESC, Tab, other controls, bytes above 0x7F, a full box
                break;
        }
    }
    buffer[i] = 0;
    return i + 1;
}

unsigned long rddrcd(app& a, unsigned long value) {
    (void)value;  // the typed number replaces it, an empty entry too
    cur_position(a);
    // The digit that started the entry was put back; read it and put it back
    // again so that the line editor takes it as its first key.
    a.con().ungetch(a.con().getch());
    char string[79];
    // Spaces share the field's own limit, so the text stays within its box.
    const int maxchars = entry_length(a);
    getline(a, maxchars, string);
    return dos_atol(string);
}

int check_addr_value(app& a) {
    if (a.fld.cur > 3) return 2;
    const std::uint32_t v = a.rec.address[a.fld.cur];
    if (v > 2097151 || (v >= 1 && v <= 7)) {
        a.fb().putimage(8, 323, a.reg.size, 0);
        suchuhz16(a, 50, 370, 2, 1, 10, " ADDRESS RANGE IS FROM 8 TO 2097151 .      ");
        a.con().putch(7);
        a.con().getch();  // one byte: an arrow's scan code is left to the command loop
        a.fb().putimage(8, 323, a.reg.size, 0);
        return 2;
    }
    return downitem(a);
}

std::uint32_t dos_atol(const char* s) {
    while (is_space(*s)) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    std::uint32_t v = 0;  // unsigned, so overflow wraps as the 32-bit long did
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<std::uint32_t>(*s - '0');
    return negative ? 0u - v : v;
}

}  // namespace pagerid
