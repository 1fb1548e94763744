#include "session/session.hpp"

#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>

#include "files/journal_file.hpp"
#include "link/pins.hpp"
#include "session/pager_files.hpp"

namespace pagerid {

namespace {

constexpr const std::uint16_t (&probe_base)[3] = port_bus::slot_base;

// The power-down sequence's lines, in its order.
struct down_step {
    std::uint8_t mask;
    const char* name;
};
constexpr down_step down_steps[] = {
    {line::cs, "CS (D1)"},      {line::sk, "SK (D2)"},      {line::pwr4, "power D4"},
    {line::pwr5, "power D5"},   {line::pwr6, "power D6"},   {line::di, "DI (D7)"},
};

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

journal_entry entry(const char* operation, std::string outcome, std::string detail = {}) {
    journal_entry e;
    e.operation = operation;
    e.outcome = std::move(outcome);
    e.detail = std::move(detail);
    return e;
}

// The echo and loop-back test on the three slots in order; a port whose
// registers cannot be reached has no writer the system can use: it is
// named in failures and the probe goes on.
void detect(port_io& io, clock& clk, port_regs& lpt, std::vector<std::string>& failures) {
    io.operation_starts();
    try {
        reset_ports(io);
    } catch (const port_error& e) {
        failures.push_back(e.what());  // the probe then finds that port failing too
    }
    for (int n = 0; n < 3; ++n) {
        const std::uint16_t p = probe_base[n];
        const auto st = static_cast<std::uint16_t>(p + 1);
        try {
            io.outw(p, 0x0055);
            lpt.port = static_cast<std::uint8_t>(io.inw(p) & 0xFF);
            if (lpt.port != 0x55) continue;
            writer_port w{io, clk, p, st};
            set_line(w, line::d0_loop, false);
            lpt.port1 = static_cast<std::uint8_t>(read_status(w) & line::st_loop);
            set_line(w, line::d0_loop, true);
            lpt.port2 = static_cast<std::uint8_t>(read_status(w) & line::st_loop);
        } catch (const port_error& e) {
            failures.push_back(e.what());
            continue;
        }
        if (lpt.port1 == 0 && lpt.port2 != 0) {
            lpt.lptdata = p;
            lpt.lpt_num = n + 1;
            return;
        }
    }
    lpt.lpt_num = 4;
}

// Every step of the power-down sequence, whatever became of the one
// before; a step that failed is tried once more at the end. The lines whose
// steps never went through are given back.
std::vector<std::string> lower_every_line(writer_port& w, std::vector<std::string>& failures) {
    std::vector<const down_step*> left;
    for (const down_step& s : down_steps) {
        try {
            set_line(w, s.mask, false);
        } catch (const port_error& e) {
            failures.push_back(std::string(s.name) + " low: " + e.what());
            left.push_back(&s);
        }
    }
    std::vector<std::string> high;
    for (const down_step* s : left) {
        try {
            set_line(w, s->mask, false);
        } catch (const port_error& e) {
            failures.push_back(std::string(s->name) + " low, again: " + e.what());
            high.push_back(s->name);
        }
    }
    return high;
}

}  // namespace

// The second write lands on the first port's status and control registers,
// not on the second port, and is kept so: every run touches the ports the
// same way.
void reset_ports(port_io& io) {
    io.outw(probe_base[0], 0);
    io.outw(static_cast<std::uint16_t>(probe_base[0] + 1), 0);
    io.outw(probe_base[2], 0);
}

pager_session::pager_session(session_parts parts) : parts_(std::move(parts)) {}

pager_session::~pager_session() {
    try {
        shut_down();
    } catch (...) {
    }
}

void pager_session::say(const std::string& m) const {
    if (parts_.say) parts_.say(m);
    else std::fprintf(stderr, "pagerid: %s\n", m.c_str());
}

void pager_session::find_writer() {
    port_failures_.clear();
    detect(parts_.io, parts_.clk, lpt, port_failures_);
    for (const auto& f : port_failures_) say(f);
}

void pager_session::power_up() {
    lpt.lptstat = static_cast<std::uint16_t>(lpt.lptdata + 1);
    const std::uint8_t v = parts_.io.inb(port_bus::pic_mask_port);
    parts_.io.outb(port_bus::pic_mask_port, static_cast<std::uint8_t>(v | 0x80));
    irq_masked_ = true;
    if (!writer_found()) return;
    // A writer that cannot be powered is no writer; the lines it did raise
    // are lowered at the end.
    powered_ = true;
    try {
        parts_.io.operation_starts();
        writer_port w = writer();
        set_line(w, line::cs, false);
        set_line(w, line::di, false);
        set_line(w, line::sk, false);
        // The power lines up one at a time, then DI idles high.
        set_line(w, line::pwr4, true);
        set_line(w, line::pwr5, true);
        set_line(w, line::pwr6, true);
        set_line(w, line::di, true);
    } catch (const port_error& e) {
        say(e.what());
        lpt.lpt_num = 4;
    }
}

bool pager_session::shut_down() {
    if (shut_) return true;
    shut_ = true;
    bool ok = true;
    if (irq_masked_) {
        try {
            const std::uint8_t v = parts_.io.inb(port_bus::pic_mask_port);
            parts_.io.outb(port_bus::pic_mask_port, static_cast<std::uint8_t>(v & 0x7F));
        } catch (const port_error& e) {
            say(e.what());
        }
    }
    if (!powered_) return ok;
    try {
        parts_.io.operation_starts();
    } catch (const port_error& e) {
        say(e.what());
    }
    writer_port w = writer();
    std::vector<std::string> failures;
    const std::vector<std::string> high = lower_every_line(w, failures);
    for (const auto& f : failures) say("powering the writer down: " + f);
    if (!high.empty()) {
        std::string lines;
        for (const auto& h : high) lines += (lines.empty() ? "" : ", ") + h;
        say("the writer may still be powered: " + lines +
            " may still be high; unplug the writer before taking the pager out");
        ok = false;
    } else if (!failures.empty()) {
        say("powering the writer down: every step went through on a second try; the writer is off");
    }
    return ok;
}

namespace {

// The start of a READ of word 0, up to the chip's dummy 0.
bool answer_on(writer_port& w) {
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

// A clock whose waits may run late: the watch's.
class idle_clock : public clock {
public:
    explicit idle_clock(clock& c) : c_(c) {}
    void wait_us(std::uint32_t us) override { c_.idle_us(us); }
    void delay_ms(std::uint32_t ms) override { c_.delay_ms(ms); }
    std::uint64_t now_us() const override { return c_.now_us(); }

private:
    clock& c_;
};

}  // namespace

bool pager_session::chip_answers() {
    writer_port w = writer();
    return answer_on(w);
}

presence pager_session::look_for_pager() {
    parts_.io.operation_starts();
    idle_clock slow(parts_.clk);
    writer_port w{parts_.io, slow, lpt.lptdata, lpt.lptstat, parts_.pace};
    try {
        if (!(read_status(w) & line::st_do)) return presence::cannot_tell;
        return answer_on(w) ? presence::answers : presence::silent;
    } catch (const port_error&) {
        leave_lines_idle(w);
        throw;
    }
}

read_result pager_session::read(const word_done& progress, const char* operation) {
    settings_record decoded = rec;
    read_result out = read_pager(progress, operation, decoded);
    if (!out.link_failure.empty()) return out;
    eeprom = out.words;
    if (out.check == image_check::ok) rec = decoded;
    return out;
}

read_result pager_session::read_backup(const word_done& progress) {
    settings_record decoded = rec;
    return read_pager(progress, "before", decoded);
}

read_result pager_session::read_pager(const word_done& progress, const char* operation, settings_record& decoded) {
    read_result out;
    writer_port w = writer();
    // Into a fresh image: a read the port broke off has read nothing, and
    // the working image keeps what it held.
    eeprom_image got{};
    const char* rejected = nullptr;  // what a rejected image says of the writer
    try {
        parts_.io.operation_starts();
        eeprd(w, got, progress);
        out.check = check_read_image(got);
        // An erased chip and an empty writer both read every word as
        // 0xFFFF: the chip's own answer tells them apart. Part of the same
        // operation, and failing with it.
        if (out.check == image_check::marker_error) {
            bool all_ones = true;
            for (std::uint32_t word : got) all_ones = all_ones && (word & 0xFFFF) == 0xFFFF;
            rejected = !all_ones ? "marker error" : chip_answers() ? "blank pager" : "no pager";
        }
    } catch (const port_error& e) {
        out.link_failure = e.what();
        out.outcome = "link error";
        leave_lines_idle(w);
        note(entry(operation, out.outcome, out.link_failure));
        return out;
    }
    out.words = got;

    if (out.check == image_check::ok) decode_image(got, decoded, decoding::pager_read);
    // On disk before anyone is told the outcome.
    out.outcome = out.check == image_check::ok              ? "read ok"
                  : out.check == image_check::version_error ? "software version error"
                                                            : rejected;
    journal_entry e = entry(operation, out.outcome);
    if (out.check == image_check::ok) e.held = held_settings(decoded, got);
    e.image = got;
    note(std::move(e));
    return out;
}

void pager_session::read_addresses_ahead() {
    journal_file* j = parts_.journal;
    std::string error;
    if (j && j->is_open()) given_.update(*j, error);
}

address_verdict pager_session::check_addresses(const eeprom_image& img, const eeprom_image* before, long restoring,
                                               const word_done& progress) {
    address_verdict v;
    journal_file* j = parts_.journal;
    if (!j || !j->is_open()) {
        v.what = address_verdict::kind::no_journal;
        return v;
    }
    if (!given_.update(*j, v.error)) {
        v.what = address_verdict::kind::unknown;
        return v;
    }
    const settings_record next = settings_of_image(img);
    // What the pager holds counts only when it read as a pager's settings.
    auto own = [](const eeprom_image& words) {
        return check_read_image(words) == image_check::ok ? std::optional<settings_record>(settings_of_image(words))
                                                          : std::nullopt;
    };
    std::optional<settings_record> now = before ? own(*before) : std::nullopt;
    v.clashes = given_.clashes(next, now ? &*now : nullptr, restoring);
    if (!v.clashes.empty() && !before) {
        // Perhaps it is that very pager: its words say.
        const read_result held = read_backup(progress);
        if (!held.link_failure.empty()) {
            v.what = address_verdict::kind::unknown;
            const address_clash& c = v.clashes[0];
            v.error = "the pager could not be read to see whether it holds ADDRESS " + std::to_string(c.slot + 1) +
                      " " + std::to_string(c.address) + " itself: " + held.link_failure;
            v.clashes.clear();
            return v;
        }
        now = held.ok() ? own(held.words) : std::nullopt;
        v.clashes = given_.clashes(next, now ? &*now : nullptr, restoring);
    }
    v.what = v.clashes.empty() ? address_verdict::kind::free : address_verdict::kind::taken;
    return v;
}

write_result pager_session::write(const write_progress& p, bool present_check, const std::string& remark) {
    writer_port w = writer();
    // A port access that failed, in the write or its check, fails the whole
    // operation: nothing is checked or stepped on words that did not really
    // go out or come back.
    write_result out;
    bool ready_seen = true, answered = true;
    try {
        parts_.io.operation_starts();
        const int ready = eepwr(w, eeprom, p.word);
        if (p.checking) p.checking();
        eeprom_image back{};
        checkwrite(w, back, p.word);
        eepary = back;
        if (present_check && eepary == eeprom) {
            ready_seen = ready > 0;
            answered = chip_answers();
        }
    } catch (const port_error& e) {
        out.link_failure = e.what();
        leave_lines_idle(w);
    }

    // Every word is verified: a pager whose slogan or tail words did not take
    // must not be reported as written.
    const bool same = out.link_failure.empty() && eepary == eeprom;
    out.ok = same && ready_seen && answered;
    if (!out.link_failure.empty()) {
        out.outcome = "link error";
        out.detail = out.link_failure;
    } else if (!same) {
        out.outcome = "write fail";
        out.detail = first_difference(eeprom, eepary);
    } else if (!out.ok) {
        // The words read back as written, yet no chip answered: an empty
        // writer, or a data line stuck at the level the image holds.
        out.outcome = "no pager";
        out.detail = !answered ? "no chip answered a READ (its dummy 0 never came): the writer is empty, "
                                 "the pager badly seated, or DO stuck high"
                               : "no chip ever showed ready after programming: the writer is empty, the "
                                 "pager badly seated, or DO stuck low";
    } else {
        out.outcome = "write ok";
    }
    journal_entry e = entry("write", out.outcome, out.detail.empty() || remark.empty() ? out.detail + remark
                                                                                     : out.detail + "; " + remark);
    e.image = eeprom;
    e.held = held_settings(rec, eeprom);
    note(std::move(e));
    return out;
}

eeprom_image pager_session::read_words(const word_done& progress) {
    parts_.io.operation_starts();
    writer_port w = writer();
    eeprom_image img{};
    try {
        eeprd(w, img, progress);
    } catch (const port_error&) {
        leave_lines_idle(w);
        throw;
    }
    return img;
}

bool pager_session::answered_in(const eeprom_image& words) {
    bool one = false;
    for (std::uint32_t word : words) one = one || (word & 0xFFFF) != 0;
    if (!one) return false;
    writer_port w = writer();
    try {
        return chip_answers();
    } catch (const port_error&) {
        leave_lines_idle(w);
        throw;
    }
}

void pager_session::note(journal_entry e) {
    journal_file* j = parts_.journal;
    if (!j || !j->is_open()) return;
    e.time = iso8601_local(std::time(nullptr));
    e.pace = parts_.pace;
    const bool written = j->append_or_report(journal_header(), journal_row(e));
    if (parts_.journal_written) parts_.journal_written(written);
}

detection detect_only(port_io& io, clock& clk) {
    detection d;
    port_regs lpt;
    detect(io, clk, lpt, d.port_failures);
    if (lpt.lpt_num < 1 || lpt.lpt_num > 3) return d;
    d.slot = lpt.lpt_num;
    writer_port w{io, clk, lpt.lptdata, static_cast<std::uint16_t>(lpt.lptdata + 1)};
    try {
        io.operation_starts();
    } catch (const port_error& e) {
        d.power_down_failures.push_back(e.what());
    }
    d.still_high = lower_every_line(w, d.power_down_failures);
    return d;
}

}  // namespace pagerid
