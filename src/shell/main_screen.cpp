// The one screen: the form drawn once, then the command loop.
#include "draw/colours.hpp"
#include "draw/frames.hpp"
#include "form/entry.hpp"
#include "form/fields.hpp"
#include "form/message_area.hpp"
#include "form/values.hpp"
#include "keys/keys.hpp"
#include "shell/app.hpp"
#include "shell/pager_ops.hpp"
#include "shell/settings_io.hpp"
#include "shell/shell.hpp"

namespace pagerid {

namespace {

struct label {
    const char* text;
    int x, y;
};

constexpr label field_labels[] = {
    {"ADDRESS 1", 10, 50},   {"ADDRESS 2", 10, 80},  {"ADDRESS 3", 10, 110},
    {"ADDRESS 4", 10, 140},  {"BAUD RATE  ", 10, 170}, {"POLARITY  ", 10, 200},
    {"HANDWRITE", 10, 230},  {"MESG MODE", 229, 50}, {"ANTE MODE", 229, 80},
    {"INC MODE ", 229, 110}, {"PASSWORD ", 229, 140}, {"LANGUAGE ", 229, 170},
};

// The field index of each label above, for its value box.
constexpr int label_field[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};

void free_regions(form_state& f) {
    f.reg.size1 = {};
    f.reg.size = {};
}

bool is_digit(std::uint8_t k) { return k >= '0' && k <= '9'; }

// The password after an entry: out of range shows its message in dark grey
// (no bell) and keeps the field; otherwise the focus moves on.
void check_password_entry(form_state& f) {
    if (f.rec.password == 0 || f.rec.password > 9999) {
        show_message(f, 50, colour::dark_grey, " PASSWORD RANGE IS FROM 1 TO 9999 .       ");
        f.con.getch();
        clear_message_area(f);
        display_value(f, 0);
    } else {
        downitem(f);
    }
}

void per_field_key(form_state& f, std::uint8_t key) {
    const int cur = f.fld.cur;
    if (cur >= 0 && cur <= 3) {
        if (key == ' ') {
            chgspf(f);
        } else if (is_digit(key)) {
            if (f.rec.flag(cur) == 0) {
                f.con.putch(7);
            } else {
                f.con.ungetch(key);
                f.rec.address[cur] = static_cast<std::uint32_t>(rddrcd(f, f.rec.address[cur]));
                check_addr_value(f);
            }
        } else {
            f.con.putch(7);
        }
    } else if ((cur >= 4 && cur <= 10) || cur == 12) {
        if (key == ' ') chgspf(f);
        else f.con.putch(7);
    } else if (cur == 11) {
        if (is_digit(key)) {
            f.con.ungetch(key);
            f.rec.password = static_cast<std::uint32_t>(rddrcd(f, f.rec.password));
            check_password_entry(f);
        } else {
            f.con.putch(7);
        }
    } else {
        f.con.putch(7);
    }
}

// ESC: true when the user confirmed the exit.
bool exit_dialog(form_state& f) {
    show_message(f, 50, colour::light_green, " EXIT  PROGRAM , Yes or No ?   (Y/N)  ?");
    for (;;) {
        int c = console::toupper(f.con.getch());
        if (c == 'Y') return true;
        if (c == 'N' || c == ascii::esc) {
            clear_message_area(f);
            return false;
        }
    }
}

int command_loop(app& a) {
    form_state& f = a.form;
    int state = 0;
    for (;;) {
        helpbar(f);
        const std::uint8_t key = a.con().getch();
        if (key == 0) {
            switch (a.con().getch()) {
                case scan::f2: state = readadd(a); break;
                case scan::f3: state = writeadd(a); break;
                case scan::f6: state = save_value(a); break;
                case scan::up: state = upitem(f); break;
                case scan::left: state = rightitem(f); break;
                case scan::right: state = rightitem(f); break;
                case scan::down: state = downitem(f); break;
                default: a.con().putch(7); break;
            }
        } else if (key == ascii::tab) {
            state = tabitem(f);
        } else if (key == ascii::enter) {
            state = downitem(f);
        } else if (key == ascii::esc) {
            if (exit_dialog(f)) return 0;
        } else {
            per_field_key(f, key);
        }
        state = 0;
    }
    (void)state;
}

}  // namespace

void draw_main_screen(app& a) {
    framebuffer& g = a.fb();
    form_state& f = a.form;
    auto text = [&f](int x, int y, int color, const char* s) { f.pen.text(x, y, color, s); };
    f.reg.bkcolor = colour::light_grey;
    // Colour 0 shows blue from here to the end of the run.
    g.setbkcolor(colour::blue);

    g.setcolor(colour::light_grey);
    g.rectangle(0, 0, 640, 30);
    g.setfillstyle(1, colour::light_grey);
    g.floodfill(2, 2, colour::light_grey);

    kuan1(g, 5, 35, 635, 479);
    kuan(g, 1, 1, 639, 30);

    text(51, 7, colour::blue,
         "        KORVANE ALPHANUMERIC PAGER ID PROGRAM (KV 1.0)                              ");

    for (std::size_t i = 0; i < std::size(field_labels); ++i) {
        const label& l = field_labels[i];
        text(l.x, l.y, colour::light_green, l.text);
        const box b = field_box(label_field[i]);
        if (label_field[i] == 0) item1(g, b.l, b.t, b.r, b.b);
        else item(g, b.l, b.t, b.r, b.b);
    }

    itemm(g, 7, 290, 433, 320);
    itemm(g, 438, 290, 632, 320);
    itemm(g, 438, 39, 632, 69);

    text(480, 45, colour::light_green, " SLOAGN WORD ");
    text(440, 205, colour::light_green, "************************");
    text(440, 215, colour::yellow, "Please edit sloagn words ");
    text(440, 225, colour::yellow, "in file of sloagn.txt ");
    text(440, 235, colour::yellow, "(1-4 line). and the ");
    text(440, 245, colour::yellow, "characters of each line ");
    text(440, 255, colour::yellow, "can not over 20 .");
    text(440, 265, colour::light_green, "************************");

    text(160, 295, colour::light_green, "INFORMATION");
    text(480, 295, colour::light_green, "FUNCTION KEY");

    kuan1(g, 5, 321, 434, 450);
    kuan1(g, 435, 35, 635, 479);
    itemm(g, 5, 450, 437, 476);
    mesgbar(g);

    g.getimage(105, 50, 210, 65, f.reg.size1);
    g.getimage(8, 323, 431, 448, f.reg.size);
    g.getimage(5, 450, 437, 476, f.reg.size2);
    f.reg.taken = true;

    text(450, 330, colour::light_green, "F2  -- READ  ");
    text(450, 360, colour::light_green, "F3  -- WRITE ");
    text(450, 390, colour::light_green, "F6  -- SAVE INFOMATION ");
    text(450, 420, colour::light_green, "ESC -- EXIT");
}

int prcadd(app& a) {
    int code;
    try {
        draw_main_screen(a);
        if (a.lpt.lpt_num == 4) {
            a.form.pen.text(15, 350, colour::light_green, "PLEASE CONNECT THE ID WRITER THEN RUN THIS PROGRAM!");
            show_reasons(a, a.pf.start_notes, 15, 366, 414, 446, colour::yellow);
            a.con().putch(7);
            // The run ends here for want of a writer whatever ends the wait
            // (a key, a closed window), but a signal keeps its status.
            code = 1;
            try {
                a.con().getch();
            } catch (const run_ended& e) {
                if (e.by_signal()) code = e.exit_code;
            }
        } else {
            read_value(a);
            display_all(a.form);
            a.form.fld.cur = a.form.fld.cur_old = 0;
            code = command_loop(a);
        }
    } catch (const run_ended& e) {
        code = e.exit_code;
    }
    free_regions(a.form);
    a.pf.gfx.closegraph();
    return code;
}

}  // namespace pagerid
