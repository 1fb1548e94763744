#include "launcher/commands.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include "files/files.hpp"
#include "files/journal_file.hpp"
#include "launcher/signals.hpp"
#include "shell/app.hpp"
#include "shell/batch.hpp"

namespace pagerid {

namespace {

using cw = launch_options::command_word;

int say(int status, const std::string& message) {
    std::cerr << "pagerid: " << message << "\n";
    return status;
}

// Words done of a whole operation, on standard error when it is a
// terminal: "writing pager 2 of 3: 40/64".
class progress_line {
public:
    progress_line() : on_(::isatty(STDERR_FILENO) == 1) {}
    ~progress_line() { end(); }
    // What the words count from now on.
    void phase(std::string what) {
        end();
        what_ = std::move(what);
    }
    word_done words() {
        if (!on_) return {};
        return [this](int j) {
            std::fprintf(stderr, "\r%s: %d/64", what_.c_str(), j + 1);
            std::fflush(stderr);
            shown_ = true;
        };
    }
    void end() {
        if (shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    bool on_;
    bool shown_ = false;
    std::string what_;
};

// Waits for a line on standard input (the technician's Enter), asking on the
// terminal first; a signal ends the wait. False at the end of the input or
// on a signal.
bool next_pager_ready(const command_run& r, long n, long of) {
    const bool tty = ::isatty(STDIN_FILENO) == 1;
    if (tty) {
        std::fprintf(stderr, "put pager %ld of %ld in the writer and press Enter: ", n, of);
        std::fflush(stderr);
    }
    for (;;) {
        if (r.signals.pending()) return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;
        // One line, byte by byte, so that what follows stays for the next pager.
        for (;;) {
            char c = 0;
            const ssize_t got = ::read(STDIN_FILENO, &c, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            if (c == '\n') return true;
        }
    }
}

// The pager to write, before any port is touched: the settings with the
// slogan lines (stepped as F3 steps the form), or an image as it is.
struct write_source {
    bool image = false;
    eeprom_image words{};
    settings_record rec;
    std::string what;  // the journal row it comes from
};

int load_source(const command_run& r, write_source& src) {
    std::string error;
    const launch_options& o = r.o;
    if (!o.settings.empty()) {
        if (!load_settings_file(o.settings, src.rec, error)) return say(command_status::usage, error);
        return command_status::done;
    }
    src.image = true;
    if (!o.image.empty()) {
        if (!load_image_file(o.image, src.words, error)) return say(command_status::usage, error);
    } else {
        const std::string path = r.journal ? r.journal->path() : o.journal;
        std::string what;
        if (!journal_row_image(path, o.journal_row, src.words, what, error))
            return say(command_status::usage, error);
        src.what = "the journal's " + what;  // said as the write starts
    }
    src.rec = settings_of_image(src.words);
    return command_status::done;
}

int signal_or(const command_run& r, int status) {
    const int s = r.signals.pending();
    return s ? s : status;
}

int do_read(const command_run& r, pager_station& st) {
    progress_line pl;
    pl.phase("reading");
    app& a = st.state();
    const pager_read got = read_pager(a, pl.words());
    pl.end();
    if (!got.link_failure.empty())
        return signal_or(r, say(command_status::read_failed, "read failed: the writer could not be reached: " +
                                                                 got.link_failure));
    if (got.check != image_check::ok) {
        const std::string& o = got.outcome;
        const char* why = o == "software version error"
                              ? " (no menu language: mostly an all-zero read, no pager or one badly seated)"
                          : o == "blank pager" ? " (an erased chip: every word reads 0xFFFF; pagerid write can write it)"
                          : o == "no pager"    ? " (nothing answered: the writer is empty, or the pager badly seated)"
                                               : " (the chip's words are not a pager's settings: no mark 0x5AA5)";
        return signal_or(r, say(command_status::read_failed, "read failed: " + o + why));
    }
    std::string error;
    if (!r.o.image.empty() && !save_image_file(r.o.image, a.eeprom, error)) return say(command_status::usage, error);
    if (!r.o.settings.empty() && !save_settings_file(r.o.settings, a.rec, a.eeprom, error))
        return say(command_status::usage, error);
    // The settings as the pager holds them, as the journal has them.
    const settings_record held = settings_of_image(a.eeprom);
    std::cout << (r.o.json ? settings_json(held, a.eeprom) : settings_text(held));
    std::cout.flush();
    return signal_or(r, command_status::done);
}

int do_write(const command_run& r, pager_station& st, write_source& src) {
    app& a = st.state();
    if (!src.image) {
        a.rec = src.rec;
        st.load_slogan_lines();
    }
    if (r.o.journal_row_given) std::cerr << "pagerid: writing the image of " << src.what << "\n";
    for (long n = 1; n <= r.o.count; ++n) {
        if (r.signals.pending()) break;
        if (n > 1) {
            if (!next_pager_ready(r, n, r.o.count)) {
                if (r.signals.pending()) break;
                return say(command_status::write_failed, "no next pager: the input ended after pager " +
                                                             std::to_string(n - 1) + " of " +
                                                             std::to_string(r.o.count));
            }
        }
        const std::string which = r.o.count > 1 ? "pager " + std::to_string(n) + " of " + std::to_string(r.o.count)
                                                : std::string("the pager");
        progress_line pl;
        pl.phase("writing " + which);
        write_progress p;
        p.word = pl.words();
        p.checking = [&pl, which] { pl.phase("checking " + which); };
        write_outcome out;
        if (src.image) {
            a.eeprom = src.words;
            a.rec = settings_of_image(src.words);
            out = write_and_check(a, p);
        } else {
            out = write_pager(a, p);
        }
        pl.end();
        if (out.refused != storable::ok)
            return signal_or(r, say(command_status::usage, "nothing written to " + which + ": " + out.detail));
        if (!out.link_failure.empty())
            return signal_or(r, say(command_status::write_failed, "write failed on " + which +
                                                                      ": the writer could not be reached: " +
                                                                      out.link_failure));
        if (!out.ok) return signal_or(r, say(command_status::write_failed, "write failed on " + which + ": " + out.detail));
        std::cerr << "pagerid: " << (r.o.count > 1 ? which + ": " : std::string()) << "written and verified (address 1 "
                  << settings_of_image(a.eeprom).address[0] << ")\n";
        if (src.image) step_image_addresses(src.words);
    }
    return signal_or(r, command_status::done);
}

// What verify compares the pager with, read before any port is touched.
struct verify_source {
    bool settings = false;
    settings_record rec;
    eeprom_image image{};
};

int load_verify_source(const command_run& r, verify_source& src) {
    std::string error;
    src.settings = !r.o.settings.empty();
    const bool ok = src.settings ? load_settings_file(r.o.settings, src.rec, error)
                                 : load_image_file(r.o.image, src.image, error);
    return ok ? command_status::done : say(command_status::usage, error);
}

int do_verify(const command_run& r, pager_station& st, const verify_source& src) {
    eeprom_image expected = src.image;
    std::size_t words = 64;
    if (src.settings) {
        // What write --settings puts into a pager; words 57..63 are no settings.
        app& a = st.state();
        a.rec = src.rec;
        st.load_slogan_lines();
        expected = pager_image_of(a.rec);
        words = 57;
    }
    progress_line pl;
    pl.phase("reading");
    const eeprom_image got = st.read_words(pl.words());
    pl.end();
    const std::string diff = first_differing_word(expected, got, words);
    if (!diff.empty()) return signal_or(r, say(command_status::write_failed, "verify failed: " + diff));
    std::cerr << "pagerid: the pager holds " << (words == 64 ? "the image" : "the settings") << " word for word\n";
    return signal_or(r, command_status::done);
}

}  // namespace

int run_command(const command_run& r) {
    // Every input is read and checked before the writer is touched.
    write_source wsrc;
    verify_source vsrc;
    if (r.o.command == cw::write)
        if (const int s = load_source(r, wsrc); s != command_status::done) return s;
    if (r.o.command == cw::verify)
        if (const int s = load_verify_source(r, vsrc); s != command_status::done) return s;

    pager_station st(r.io, r.clk, r.log, r.files, r.pace, r.journal);
    st.state().pf.slogan = r.slogan;
    try {
        if (!st.find_writer())
            return signal_or(r, say(command_status::no_writer, "no writer answered on any port"));
        switch (r.o.command) {
            case cw::read: return do_read(r, st);
            case cw::write: return do_write(r, st, wsrc);
            case cw::verify: return do_verify(r, st, vsrc);
            default: break;
        }
    } catch (const port_error& e) {
        return signal_or(r, say(r.o.command == cw::read || r.o.command == cw::verify ? command_status::read_failed
                                                                                     : command_status::write_failed,
                                std::string("the writer could not be reached: ") + e.what()));
    }
    return command_status::usage;
}

}  // namespace pagerid
