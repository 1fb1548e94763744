// F2 and F3: the pager operations behind the form.
#include "shell/pager_ops.hpp"

#include "draw/colours.hpp"
#include "draw/frames.hpp"
#include "form/message_area.hpp"
#include "form/values.hpp"
#include "settings/codec.hpp"
#include "session/may_write.hpp"
#include "shell/app.hpp"

#include <string>

namespace pagerid {

namespace {

// The progress bar's start block, drawn before each whole-memory operation.
void start_progress(app& a) { percent1(a.fb(), 10, 455, 40); }

// Sixteen squares that, with the start block, fill the bar from x = 10 to 434.
word_done progress_squares(app& a) {
    return [&a](int j) { progress_square(a.fb(), j); };
}

// "row 812, 2026-12-30 14:02" of a clash, upper case as the form's messages.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// --unique-addresses: an address of the image about to be written that the
// journal shows went to another pager refuses the write as a value out of
// range does (the message, the bell, a key), and so does a journal (or a
// pager) that cannot be read to tell. The pager is read first only when an
// address clashes: it may be that very pager.
bool refuse_given_address(app& a) {
    if (!a.pf.unique_addresses) return false;
    form_state& f = a.form;
    bool reading = false;
    const word_done progress = [&a, &reading](int j) {
        if (!reading) {
            show_message(a.form, 50, colour::light_green, "  CHECKING ADDRESSES...              ");
            start_progress(a);
            reading = true;
        }
        progress_square(a.fb(), j);
    };
    const address_verdict v = a.s.check_addresses(a.eeprom, nullptr, 0, progress);
    if (reading) clear_work_areas(f);
    std::string line1, line2, detail;
    switch (v.what) {
        case address_verdict::kind::free: return false;
        case address_verdict::kind::taken: {
            const address_clash& c = v.clashes.front();
            line1 = " ADDRESS " + std::to_string(c.slot + 1) + " " + std::to_string(c.address) + " IS GIVEN ALREADY .";
            line2 = " JOURNAL ROW " + std::to_string(c.given.row) + ", " + upper(c.given.when.data());
            detail = c.text();
            break;
        }
        case address_verdict::kind::unknown:
            line1 = " CANNOT LOOK THE ADDRESSES UP .";
            line2 = " THE JOURNAL OR THE PAGER CANNOT BE READ";
            detail = "cannot look its addresses up: " + v.error;
            break;
        case address_verdict::kind::no_journal:
            line1 = " NO JOURNAL TO LOOK THE ADDRESSES UP IN .";
            detail = "no journal is kept to look its addresses up in";
            break;
    }
    journal_entry e;
    e.operation = "write";
    e.outcome = "refused";
    e.detail = detail;
    a.s.note(std::move(e));
    refuse_with_bell(f, line1.c_str(), line2.empty() ? nullptr : line2.c_str());
    return true;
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

    // A value that cannot be encoded would reach the pager corrupted: the
    // one rule has had its say above.
    encode_image(a.rec, a.eeprom, encoding::pager);
    if (refuse_given_address(a)) {
        f.fld.cur = f.fld.cur_temp;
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
