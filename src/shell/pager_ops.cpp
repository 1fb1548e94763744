// F2 and F3: the pager operations behind the form.
#include "shell/pager_ops.hpp"

#include "draw/colours.hpp"
#include "draw/frames.hpp"
#include "form/message_area.hpp"
#include "form/values.hpp"
#include "link/link.hpp"
#include "settings/codec.hpp"
#include "shell/app.hpp"

namespace pagerid {

namespace {

// The progress bar's start block, drawn before each whole-memory operation.
void start_progress(app& a) { percent1(a.fb(), 10, 455, 40); }

// Sixteen squares that, with the start block, fill the bar from x = 10 to 434.
word_done progress_squares(app& a) {
    return [&a](int j) { progress_square(a.fb(), j); };
}

}  // namespace

bool refuse_unstorable(app& a) {
    const char* msg = nullptr;
    switch (check_storable(a.rec)) {
        case storable::address_too_big: msg = " ADDRESS RANGE IS FROM 8 TO 2097151 .      "; break;
        case storable::password_too_big: msg = " PASSWORD RANGE IS FROM 1 TO 9999 .  "; break;
        case storable::ok: return false;
    }
    refuse_with_bell(a.form, msg);
    return true;
}

int readadd(app& a) {
    form_state& f = a.form;
    f.fld.cur_temp = f.fld.cur;
    show_message(f, 50, colour::light_green, "  READING...                     ");
    start_progress(a);
    writer_port w = a.writer();
    eeprd(w, a.eeprom, progress_squares(a));

    switch (check_read_image(a.eeprom)) {
        case image_check::version_error:
            f.pen.text(200, message_y, colour::yellow, " Software version error ");
            a.con().getch();
            break;
        case image_check::marker_error:
            f.pen.text(300, message_y, colour::yellow, "ERROR ! ");
            a.con().getch();
            break;
        case image_check::ok:
            decode_image(a.eeprom, a.rec, decoding::pager_read);
            display_all(f);
            f.pen.text(250, message_y, colour::light_green, "READ OK !");
            a.con().delay(1500);
            break;
    }

    clear_work_areas(f);
    f.fld.cur = f.fld.cur_temp;
    display_value(f, 0);
    return key_handled;
}

int writeadd(app& a) {
    form_state& f = a.form;
    f.fld.cur_temp = f.fld.cur;
    // A value that cannot be encoded would reach the pager corrupted.
    if (refuse_unstorable(a)) return key_handled;

    show_message(f, 50, colour::light_green, "  WRITING...                         ");
    encode_image(a.rec, a.eeprom, encoding::pager);
    start_progress(a);
    writer_port w = a.writer();
    eepwr(w, a.eeprom, progress_squares(a));

    clear_work_areas(f);
    f.pen.text(50, message_y, colour::light_green, "  CHECK WRITING...              ");
    start_progress(a);
    checkwrite(w, a.eepary, progress_squares(a));

    // Every word is verified: a pager whose slogan or tail words did not take
    // must not be reported as written.
    if (a.eepary != a.eeprom) {
        f.pen.text(250, message_y, colour::yellow, "WRITE FAIL  ");
        a.con().getch();
    } else {
        step_addresses(a.rec);
        f.pen.text(250, message_y, colour::light_green, "WRITE OK !");
        a.con().delay(1500);
    }

    clear_work_areas(f);
    display_all(f);
    f.fld.cur = f.fld.cur_temp;
    return key_handled;
}

}  // namespace pagerid
