// Typing an address or the password straight into its value box.
#include "form/entry.hpp"

#include <string_view>

#include "draw/colours.hpp"
#include "form/fields.hpp"
#include "form/message_area.hpp"
#include "keys/keys.hpp"
#include "settings/codec.hpp"

namespace pagerid {

namespace {

constexpr std::string_view block{"\xDB", 1};  // a full 8 x 8 square in the built-in font
constexpr int cell_w = 9;

bool is_password(const form_state& f) { return f.fld.cur == 11; }
int entry_length(const form_state& f) { return is_password(f) ? 4 : 7; }

// Cell k of the entry: where its character goes.
struct cell_at {
    int x0, y;
    int x(int k) const { return x0 + cell_w * k; }
};

cell_at cells(const form_state& f) {
    const int offset = is_password(f) ? 20 : 10;
    return {static_cast<int>(f.fld.cur_x) + offset, static_cast<int>(f.fld.cur_y) + 4};
}

void draw_block(framebuffer& g, int color, int x, int y) {
    g.setcolor(color);
    g.outtextxy(x, y, block);
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int cur_position(form_state& f) {
    field_index& fi = f.fld;
    switch (fi.cur) {
        case 0: case 1: case 2: case 3:
            fi.cur_x = 120;
            fi.cur_y = 50u + 30u * fi.cur;
            break;
        case 11:
            fi.cur_x = 330;
            fi.cur_y = 140;
            break;
        default:  // no entry on the other fields
            break;
    }
    return 0;
}

int getline(form_state& f, int maxlen, char* buffer) {
    framebuffer& g = f.g;
    console& con = f.con;
    g.putimage(static_cast<int>(f.fld.cur_x) - 10, static_cast<int>(f.fld.cur_y), f.reg.size1, 0);

    const int length = entry_length(f);
    const cell_at c = cells(f);
    const int bk = f.reg.bkcolor;
    int i = 0;

    // Wipes the last character off the box and out of the text.
    auto rub_out = [&] {
        draw_block(g, bk, c.x(i), c.y);
        --i;
        buffer[i] = 0;
        draw_block(g, colour::light_grey, c.x(i), c.y);
    };

    for (bool done = false; !done;) {
        const char ch = static_cast<char>(con.getch());
        if (i < length && static_cast<signed char>(ch) > 0x20) {
            draw_block(g, bk, c.x(i), c.y);
            g.setcolor(colour::white);
            g.outtextxy(c.x(i), c.y, std::string_view(&ch, 1));
            buffer[i] = ch;
            ++i;
            draw_block(g, colour::light_grey, c.x(i), c.y);
            continue;
        }
        switch (ch) {
            case ascii::enter:
                draw_block(g, bk, c.x(i), c.y);
                done = true;
                break;
            case ascii::backspace:
                if (i > 0) rub_out();
                break;
            case ' ':
                // Not drawn: the cell just stays blank.
                if (i > 0 && i < maxlen) buffer[i++] = ' ';
                break;
            case 0: {
                const std::uint8_t sc = con.getch();
                if (sc == scan::left && i > 0) rub_out();
                else if (sc == scan::down) done = true;
                break;
            }
            default:  // ESC, Tab, other controls, bytes above 0x7F, a full box
                break;
        }
    }
    buffer[i] = 0;
    return i + 1;
}

unsigned long rddrcd(form_state& f, unsigned long value) {
    (void)value;  // the typed number replaces it, an empty entry too
    cur_position(f);
    // The digit that started the entry was put back; read it and put it back
    // again so that the line editor takes it as its first key.
    f.con.ungetch(f.con.getch());
    char string[79];
    // Spaces share the field's own limit, so the text stays within its box.
    const int maxchars = entry_length(f);
    getline(f, maxchars, string);
    return dos_atol(string);
}

int check_addr_value(form_state& f) {
    if (f.fld.cur > 3) return key_handled;
    const std::uint32_t v = f.rec.address[f.fld.cur];
    if (v > max_address || (v >= 1 && v <= 7)) {
        // One byte is read: an arrow's scan code is left to the command loop.
        refuse_with_bell(f, " ADDRESS RANGE IS FROM 8 TO 2097151 .      ");
        return key_handled;
    }
    return downitem(f);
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
