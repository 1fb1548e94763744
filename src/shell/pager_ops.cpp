// F2 and F3: the pager operations behind the form.
#include "shell/pager_ops.hpp"

#include <cstdio>
#include <string>

#include "draw/colours.hpp"
#include "draw/frames.hpp"
#include "form/message_area.hpp"
#include "form/values.hpp"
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

journal_entry entry(app& /*a*/, const char* operation, const char* outcome, std::string detail = {}) {
    journal_entry e;
    e.operation = operation;
    e.outcome = outcome;
    e.detail = std::move(detail);
    return e;
}

// The row of an operation whose image stands for the pager's settings: the
// image and what it holds.
void with_image(journal_entry& e, const app& a, const eeprom_image& img) {
    e.image = img;
    e.held = held_settings(a.rec, img);
}

// A READ gets a dummy 0 on DO from a chip right after its address; an empty
// writer leaves DO high. Asked only when every word read as 0xFFFF, which an
// erased chip and an empty writer both give.
bool chip_answers(writer_port& w) {
    set_line(w, line::cs, true);
    int_dly(w, 1);
    for (std::uint16_t bit = 0x100; bit != 0; bit = static_cast<std::uint16_t>(bit >> 1)) {
        if (0x180 & bit) send1(w);  // start bit, READ, word 0
        else send0(w);
    }
    const bool dummy_zero = !(read_status(w) & line::st_do);
    set_line(w, line::sk, false);
    set_line(w, line::cs, false);
    int_dly(w, 1);
    return dummy_zero;
}

// What a rejected image says of the writer: an erased chip, none at all,
// or a chip whose words are not marked as a pager's settings.
const char* marker_outcome(writer_port& w, const eeprom_image& img) {
    for (std::uint32_t word : img)
        if ((word & 0xFFFF) != 0xFFFF) return "marker error";
    return chip_answers(w) ? "blank pager" : "no pager";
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

pager_read read_pager(app& a, const word_done& progress) {
    pager_read out;
    writer_port w = a.writer();
    // Into a fresh image: a read the port broke off has read nothing, and
    // the working image keeps what it held.
    eeprom_image got{};
    const char* rejected = nullptr;  // what a rejected image says of the writer
    try {
        a.pf.io.operation_starts();
        eeprd(w, got, progress);
        out.check = check_read_image(got);
        // Telling an erased chip from an empty writer asks the chip once
        // more: part of the same operation, and failing with it.
        if (out.check == image_check::marker_error) rejected = marker_outcome(w, got);
    } catch (const port_error& e) {
        out.link_failure = e.what();
        leave_lines_idle(w);
        note_in_journal(a, entry(a, "read", "link error", out.link_failure));
        return out;
    }
    a.eeprom = got;

    if (out.check == image_check::ok) decode_image(a.eeprom, a.rec, decoding::pager_read);
    // On disk before anyone is told the outcome.
    out.outcome = out.check == image_check::ok              ? "read ok"
                  : out.check == image_check::version_error ? "software version error"
                                                            : rejected;
    journal_entry e = entry(a, "read", out.outcome.c_str());
    if (out.check == image_check::ok) with_image(e, a, a.eeprom);
    else e.image = a.eeprom;
    note_in_journal(a, std::move(e));
    return out;
}

int readadd(app& a) {
    form_state& f = a.form;
    f.fld.cur_temp = f.fld.cur;
    show_message(f, 50, colour::light_green, "  READING...                     ");
    start_progress(a);
    const pager_read got = read_pager(a, progress_squares(a));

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

write_outcome write_and_check(app& a, const write_progress& p) {
    writer_port w = a.writer();
    // A port access that failed, in the write or its check, fails the whole
    // operation: nothing is checked or stepped on words that did not really
    // go out or come back.
    write_outcome out;
    try {
        a.pf.io.operation_starts();
        eepwr(w, a.eeprom, p.word);
        if (p.checking) p.checking();
        eeprom_image back{};
        checkwrite(w, back, p.word);
        a.eepary = back;
    } catch (const port_error& e) {
        out.link_failure = e.what();
        leave_lines_idle(w);
    }

    // Every word is verified: a pager whose slogan or tail words did not take
    // must not be reported as written.
    out.ok = out.link_failure.empty() && a.eepary == a.eeprom;
    if (!out.link_failure.empty()) out.detail = out.link_failure;
    else if (!out.ok) out.detail = first_difference(a.eeprom, a.eepary);
    journal_entry e = !out.link_failure.empty() ? entry(a, "write", "link error", out.detail)
                      : out.ok                  ? entry(a, "write", "write ok")
                                                : entry(a, "write", "write fail", out.detail);
    with_image(e, a, a.eeprom);
    note_in_journal(a, std::move(e));
    return out;
}

write_outcome write_pager(app& a, const write_progress& p) {
    // A value that cannot be encoded would reach the pager corrupted.
    if (const storable st = check_storable(a.rec); st != storable::ok) {
        write_outcome out;
        out.refused = st;
        out.detail = refusal_detail(a.rec);
        note_in_journal(a, entry(a, "write", "refused", out.detail));
        return out;
    }
    encode_image(a.rec, a.eeprom, encoding::pager);
    write_outcome out = write_and_check(a, p);
    if (out.ok) step_addresses(a.rec);
    return out;
}

int writeadd(app& a) {
    form_state& f = a.form;
    f.fld.cur_temp = f.fld.cur;
    if (check_storable(a.rec) != storable::ok) {
        write_pager(a, {});  // notes the refusal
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
    const write_outcome out = write_pager(a, p);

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
