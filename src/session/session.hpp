// session/: one pager session — the writer's start-up and shut-down, the
// read, write and verify that keep the promise, the one rule on what may be
// written, the journal's rows.
//
// The session holds the writer, the settings record and its two images, and
// the journal. Every face (the form, the command words, probe, the soak)
// starts it up, runs operations on it and shuts it down through it; none
// assembles its own. Nothing here draws, reads a key or prints: results come
// back as values, messages through the say callback.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/link.hpp"
#include "platform/clock.hpp"
#include "ports/port_io.hpp"
#include "session/address_index.hpp"
#include "session/journal.hpp"
#include "settings/codec.hpp"
#include "settings/record.hpp"

namespace pagerid {

class journal_file;

// Which port holds the writer (start-up detection).
struct port_regs {
    int lpt_num = 0;             // 1..3, or 4 for none
    std::uint16_t lptdata = 0;   // data register of that port
    std::uint16_t lptstat = 0;   // its status register, lptdata + 1
    std::uint8_t port = 0;       // echo-test byte of the port probed last
    std::uint8_t port1 = 0;      // status bit 4 with D0 low
    std::uint8_t port2 = 0;      // status bit 4 with D0 high
};

// What a session runs on, chosen by the launcher.
struct session_parts {
    port_io& io;
    clock& clk;
    wire_pace pace = {};
    journal_file* journal = nullptr;  // every read and write noted; null: none
    // Told after each journal row whether it could be written.
    std::function<void(bool written)> journal_written = {};
    // A message of the session's own (a port that failed outside an
    // operation, a power-down step refused); null: standard error.
    std::function<void(const std::string&)> say = {};
};

// What a read found.
struct read_result {
    image_check check = image_check::ok;
    std::string link_failure;  // the port access that failed; then nothing was read
    // The journal's outcome: "read ok", "software version error", "marker
    // error", "blank pager", "no pager", "link error".
    std::string outcome;
    eeprom_image words{};  // what was read (all of it, whatever the checks say)
    bool ok() const { return link_failure.empty() && check == image_check::ok; }
    // The writer answered as a chip does: no link failure, and not "no pager".
    bool chip_there() const { return link_failure.empty() && outcome != "no pager"; }
};

// The words under way, for a progress display.
struct write_progress {
    word_done word;                  // after each word written, then each word read back
    std::function<void()> checking;  // between the write and the read-back
};

// What a look into the writer found between operations.
enum class presence {
    answers,     // a chip gave its dummy 0
    silent,      // nothing answered: no pager, or one not yet (or no longer) seated
    cannot_tell  // DO reads low with no chip selected: a chip's answer would look the same
};

struct write_result {
    bool ok = false;
    std::string outcome;       // the journal's: "write ok", "write fail", "no pager", "link error"
    std::string detail;        // what differed, or why it failed
    std::string link_failure;  // the port access that failed, if one did
};

// Whether the addresses an image would give the pager in the writer are
// free for it, by the journal.
struct address_verdict {
    enum class kind {
        free,        // none went to another pager (or the pager holds them itself)
        taken,       // clashes names those that went to another pager
        unknown,     // the journal, or the pager's own words, could not be read: error says why
        no_journal,  // no journal is kept: there is nothing to look them up in
    } what = kind::free;
    std::vector<address_clash> clashes;
    std::string error;
};

class pager_session {
public:
    explicit pager_session(session_parts parts);
    // A session that was started and not shut down is shut down here (an
    // exception on its way up): the writer is never left powered.
    ~pager_session();
    pager_session(const pager_session&) = delete;
    pager_session& operator=(const pager_session&) = delete;

    settings_record rec;
    eeprom_image eeprom{};  // the working image
    eeprom_image eepary{};  // the words read back after a write
    port_regs lpt;

    // Start-up, in a run's order. find_writer: the ports reset and the
    // writer looked for on the three slots; a port that fails is said (and
    // kept in port_failures) and detection goes on. power_up: IRQ 7 masked,
    // and the writer's power-up sequence when one was found; a writer whose
    // port refuses it is said and counts as none.
    void find_writer();
    void power_up();
    bool writer_found() const { return lpt.lpt_num >= 1 && lpt.lpt_num <= 3; }
    int writer_slot() const { return writer_found() ? lpt.lpt_num : 0; }
    const std::vector<std::string>& port_failures() const { return port_failures_; }

    // Shutdown: IRQ 7 unmasked and every power-down step tried, whatever
    // failed before it (a step that failed is tried once more). False when
    // the writer may still be powered; each failure and the lines that may
    // still be high have been said. Does nothing the second time.
    bool shut_down();

    // The chip's own answer to a READ: the dummy 0 it drives on DO after the
    // address, which no empty writer gives (its DO floats). Throws port_error.
    bool chip_answers();

    // The look a watch for a pager takes between operations, writing
    // nothing. DO is read first with the chip deselected, where no chip
    // drives it: a board that holds it low (or a line stuck low) makes a
    // chip's dummy 0 and an empty writer look alike. Then chip_answers(),
    // its clock phases slept rather than spun: the chip is static, only the
    // minimum times count, and a watch must cost little. Throws port_error.
    presence look_for_pager();

    // F2's read: all 64 words, the checks, rec decoded when they pass,
    // eeprom set to what was read (left as it was when the port failed) and
    // the journal's row under `operation` ("read", or "before": what a pager
    // held before a write).
    read_result read(const word_done& progress = {}, const char* operation = "read");

    // eeprom as it stands into the pager, read back into eepary and every
    // word compared, with the journal's row. present_check: the write counts
    // only when the chip also answered (ready after programming and the
    // dummy 0 of a READ), so that an empty writer or a stuck data line whose
    // read-back happens to match is no success.
    // remark: said in the write row's detail beside the outcome (an
    // address given again on purpose).
    write_result write(const write_progress& p = {}, bool present_check = false, const std::string& remark = {});

    // What the pager holds, read and checked as read() does, with its
    // journal row as what it held before a write ("before"), leaving the
    // record and the images alone.
    read_result read_backup(const word_done& progress = {});

    // The addresses switched on in img, looked up in the journal (brought
    // up to date with the rows appended since the last look, by this run or
    // another): any that went to another pager is a clash. The pager in the
    // writer is known by its words: `before` when they were just read, else,
    // only when there is a clash, they are read now (read_backup, with
    // progress). A write of journal row `restoring`'s image puts that row's
    // pager back: its addresses are no clash.
    address_verdict check_addresses(const eeprom_image& img, const eeprom_image* before = nullptr,
                                    long restoring = 0, const word_done& progress = {});
    // The journal read ahead of the first check (a long one takes a while):
    // the check then reads only the rows appended since. A journal that
    // cannot be read now is said by the check.
    void read_addresses_ahead();

    // The words as they stand in the pager, with no check and no journal row.
    eeprom_image read_words(const word_done& progress = {});
    // A verify's read: whether the chip showed both levels on DO (its dummy
    // 0, and a 1 somewhere in the words read): a line stuck at one level, or
    // an empty writer, cannot.
    bool answered_in(const eeprom_image& words);

    // Appends a row to the journal, if the run keeps one.
    void note(journal_entry e);
    wire_pace pace() const { return parts_.pace; }
    // What the session runs on: a journal may be given after it was made.
    session_parts& parts() { return parts_; }

    // The writer's port as the link drives it.
    writer_port writer() { return {parts_.io, parts_.clk, lpt.lptdata, lpt.lptstat, parts_.pace}; }
    port_io& io() { return parts_.io; }
    clock& clk() { return parts_.clk; }

private:
    void say(const std::string& m) const;
    read_result read_pager(const word_done& progress, const char* operation, settings_record& decoded);

    session_parts parts_;
    std::vector<std::string> port_failures_;
    address_index given_;
    bool irq_masked_ = false, powered_ = false, shut_ = false;
};

// Start-up's port reset: three word writes of 0, at 0x378, 0x379 and 0x3BC.
void reset_ports(port_io& io);

// Detection alone on a bus, then the power-down sequence: whether a writer
// answers there and in which slot (0: none), and the ports that failed on
// the way (probe). Leaves nothing powered.
struct detection {
    int slot = 0;
    std::vector<std::string> port_failures;
    std::vector<std::string> power_down_failures;
    std::vector<std::string> still_high;  // lines whose power-down step never went through
};
detection detect_only(port_io& io, clock& clk);

}  // namespace pagerid
