#include "form/message_area.hpp"

#include "draw/colours.hpp"

namespace pagerid {

void clear_message_area(form_state& f) { f.g.putimage(8, 323, f.reg.size, 0); }

void clear_progress_area(form_state& f) { f.g.putimage(5, 450, f.reg.size2, 0); }

void clear_work_areas(form_state& f) {
    clear_message_area(f);
    clear_progress_area(f);
}

void show_message(form_state& f, int x, int color, const char* text) {
    clear_message_area(f);
    f.pen.text(x, message_y, color, text);
}

void refuse_with_bell(form_state& f, const char* text) { refuse_with_bell(f, text, nullptr); }

void refuse_with_bell(form_state& f, const char* text, const char* second) {
    show_message(f, 50, colour::light_green, text);
    if (second) f.pen.text(50, message_y + 20, colour::light_green, second);
    f.con.putch(7);
    f.con.getch();
    clear_message_area(f);
}

}  // namespace pagerid
