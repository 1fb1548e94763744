// F2 and F3: the pager operations behind the form.
#include "shell/pager_ops.hpp"

#include "draw/colours.hpp"
#include "draw/frames.hpp"
#include "form/message_area.hpp"
#include "form/values.hpp"
#include "settings/codec.hpp"
#include "session/may_write.hpp"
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
    switch (may_store(a.rec).why) {
        case refusal::address_range: msg = " ADDRESS RANGE IS FROM 8 TO 2097151 .      "; break;
        case refusal::password_range: msg = " PASSWORD RANGE IS FROM 1 TO 9999 .  "; break;
        default: return false;
    }
    refuse_with_bell(a.form, msg);
    return true;
}

int readadd(app& a) {
    form_state& f = a.form;
    f.fld.cur_temp = f.fld.cur;
    show_message(f, 50, colour::light_green, "  READING...                     ");
    start_progress(a);
    const read_result got = a.s.read(progress_squares(a));

    if (!got.link_failure.empty()) {
        // As with no pager in the writer: nothing on the form changes.
        f.pen.text(300, message_y, colour::yellow, "ERROR ! ");
        a.con().getch();
    } else {
        switch (got.check) {
            case image_check::version_error:
                f.pen.text(200, message_y, colour::yellow, " Software version error ");
                a.con().getch();
                break;
            case image_check::marker_error:
                f.pen.text(300, message_y, colour::yellow, "ERROR ! ");
                a.con().getch();
                break;
            case image_check::ok:
                display_all(f);
                f.pen.text(250, message_y, colour::light_green, "READ OK !");
                a.con().delay(1500);
                break;
        }
    }

    clear_work_areas(f);
    f.fld.cur = f.fld.cur_temp;
    display_value(f, 0);
    return key_handled;
}

int writeadd(app& a) {
    form_state& f = a.form;
    f.fld.cur_temp = f.fld.cur;
    if (const write_verdict v = may_store(a.rec); !v.allowed()) {
        journal_entry e;
        e.operation = "write";
        e.outcome = "refused";
        e.detail = v.detail;
        a.s.note(std::move(e));
        refuse_unstorable(a);
        return key_handled;
    }

    show_message(f, 50, colour::light_green, "  WRITING...                         ");
    write_progress p;
    p.word = progress_squares(a);
    p.checking = [&a, &f] {
        clear_work_areas(f);
        f.pen.text(50, message_y, colour::light_green, "  CHECK WRITING...              ");
        start_progress(a);
    };
    start_progress(a);
    // A value that cannot be encoded would reach the pager corrupted: the
    // one rule has had its say above.
    encode_image(a.rec, a.eeprom, encoding::pager);
    const write_result out = a.s.write(p);
    if (out.ok) step_addresses(a.rec);

    if (!out.ok) {
        f.pen.text(250, message_y, colour::yellow, "WRITE FAIL  ");
        a.con().getch();
    } else {
        f.pen.text(250, message_y, colour::light_green, "WRITE OK !");
        a.con().delay(1500);
    }

    clear_work_areas(f);
    display_all(f);
    f.fld.cur = f.fld.cur_temp;
    return key_handled;
}

}  // namespace pagerid
