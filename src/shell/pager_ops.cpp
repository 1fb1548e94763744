// F2 and F3: the pager operations behind the form.
#include "shell/pager_ops.hpp"

#include <cstdio>
#include <string>

#include "draw/colours.hpp"
#include "draw/frames.hpp"
#include "form/message_area.hpp"
#include "form/values.hpp"
#include "link/link.hpp"
#include "settings/codec.hpp"
#include "shell/app.hpp"
#include "shell/journal.hpp"

namespace pagerid {

namespace {

// The progress bar's start block, drawn before each whole-memory operation.
void start_progress(app& a) { percent1(a.fb(), 10, 455, 40); }

// Sixteen squares that, with the start block, fill the bar from x = 10 to 434.
word_done progress_squares(app& a) {
    return [&a](int j) { progress_square(a.fb(), j); };
}

journal_entry entry(app& a, const char* operation, const char* outcome, std::string detail = {}) {
    journal_entry e;
    e.operation = operation;
    e.outcome = outcome;
    e.detail = std::move(detail);
    e.rec = a.rec;
    return e;
}

// The first word the read-back does not hold as written.
std::string first_difference(const eeprom_image& wrote, const eeprom_image& read) {
    for (std::size_t k = 0; k < wrote.size(); ++k) {
        if (wrote[k] == read[k]) continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "word %zu: wrote 0x%04X, read 0x%04X", k, unsigned(wrote[k] & 0xFFFF),
                      unsigned(read[k] & 0xFFFF));
        return buf;
    }
    return {};
}

// After a port access failed mid-operation the chip may be left in the
// middle of an instruction with CS high; the next operation's first command
// would then be clocked into it (a write enable taken as data bits). CS low
// aborts it, as the chip aborts a write whose clock count is wrong; SK low
// is the state between operations. The port may refuse these too: the next
// operation then fails on its own.
void leave_lines_idle(writer_port& w) {
    try {
        set_line(w, line::cs, false);
        set_line(w, line::sk, false);
    } catch (const port_error&) {
    }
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
    // Into a fresh image: a read the port broke off has read nothing, and
    // the working image keeps what it held.
    eeprom_image got{};
    std::string link_failure;
    try {
        a.pf.io.operation_starts();
        eeprd(w, got, progress_squares(a));
    } catch (const port_error& e) {
        link_failure = e.what();
        leave_lines_idle(w);
    }
    if (!link_failure.empty()) {
        note_in_journal(a, entry(a, "read", "link error", link_failure));
        // As with no pager in the writer: nothing on the form changes.
        f.pen.text(300, message_y, colour::yellow, "ERROR ! ");
        a.con().getch();
        clear_work_areas(f);
        f.fld.cur = f.fld.cur_temp;
        display_value(f, 0);
        return key_handled;
    }
    a.eeprom = got;

    const image_check check = check_read_image(a.eeprom);
    if (check == image_check::ok) decode_image(a.eeprom, a.rec, decoding::pager_read);
    // On disk before the screen tells the outcome.
    journal_entry e = entry(a, "read",
                            check == image_check::ok              ? "read ok"
                            : check == image_check::version_error ? "software version error"
                                                                  : "no pager");
    e.image = a.eeprom;
    note_in_journal(a, std::move(e));

    switch (check) {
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

    clear_work_areas(f);
    f.fld.cur = f.fld.cur_temp;
    display_value(f, 0);
    return key_handled;
}

int writeadd(app& a) {
    form_state& f = a.form;
    f.fld.cur_temp = f.fld.cur;
    // A value that cannot be encoded would reach the pager corrupted.
    if (const storable st = check_storable(a.rec); st != storable::ok) {
        note_in_journal(a, entry(a, "write", "refused",
                                 st == storable::address_too_big ? "address out of range 8..2097151"
                                                                 : "password out of range 1..9999"));
        refuse_unstorable(a);
        return key_handled;
    }

    show_message(f, 50, colour::light_green, "  WRITING...                         ");
    encode_image(a.rec, a.eeprom, encoding::pager);
    start_progress(a);
    writer_port w = a.writer();
    // A port access that failed, in the write or its check, fails the whole
    // operation: nothing is checked or stepped on words that did not really
    // go out or come back.
    std::string link_failure;
    try {
        a.pf.io.operation_starts();
        eepwr(w, a.eeprom, progress_squares(a));

        clear_work_areas(f);
        f.pen.text(50, message_y, colour::light_green, "  CHECK WRITING...              ");
        start_progress(a);
        eeprom_image back{};
        checkwrite(w, back, progress_squares(a));
        a.eepary = back;
    } catch (const port_error& e) {
        link_failure = e.what();
        leave_lines_idle(w);
    }

    // Every word is verified: a pager whose slogan or tail words did not take
    // must not be reported as written.
    const bool same = link_failure.empty() && a.eepary == a.eeprom;
    journal_entry e = !link_failure.empty() ? entry(a, "write", "link error", link_failure)
                      : same               ? entry(a, "write", "write ok")
                           : entry(a, "write", "write fail", first_difference(a.eeprom, a.eepary));
    e.image = a.eeprom;
    note_in_journal(a, std::move(e));

    if (!same) {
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
