#include "commands/batch.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/journal_file.hpp"
#include "session/journal.hpp"
#include "session/pager_files.hpp"
#include "session/session.hpp"

namespace pagerid {

namespace {

enum class next_pager { ready, input_ended, stopped };

// Waits for a line on standard input (the technician's Enter), asking on the
// terminal first. Every byte is waited for together with the run's stop, so
// that a signal ends the wait at once, a half line on a pipe included.
next_pager wait_next_pager(const face& f, long n, long of) {
    if (::isatty(STDIN_FILENO) == 1) {
        std::fprintf(stderr, "put pager %ld of %ld in the writer and press Enter: ", n, of);
        std::fflush(stderr);
    }
    for (;;) {
        if (f.r.stop.pending()) return next_pager::stopped;
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {f.r.stop.fd(), POLLIN, 0}};
        const int ready = ::poll(p, f.r.stop.fd() >= 0 ? 2 : 1, 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (f.r.stop.pending()) return next_pager::stopped;
        if (ready < 0) return next_pager::input_ended;
        if (ready == 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // One byte at a time, so that what follows the line stays for the
        // next pager, and no read waits for a byte poll did not promise.
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return next_pager::input_ended;
        if (c == '\n') return next_pager::ready;
    }
}

}  // namespace

int load_source(face& f, write_source& src) {
    std::string error;
    const command_options& o = f.r.o;
    if (!o.settings.empty()) {
        if (!input_settings(f, o.settings, src.rec, error)) return f.fail(command_status::usage, error);
        load_slogan_lines(f.r, src.rec);
        src.origin = image_origin::settings;
        // Refused here, not encoded: a value that cannot be stored would
        // reach the image corrupted.
        if (may_store(src.rec).allowed()) src.image = pager_image_of(src.rec);
        return command_status::done;
    }
    src.origin = image_origin::as_is;
    if (!o.image.empty()) {
        if (!input_image(f, o.image, src.image, error)) return f.fail(command_status::usage, error);
    } else {
        journal_table t;
        if (!f.r.journal || !read_journal(*f.r.journal, t, error)) {
            if (!f.r.journal) error = "--journal-row needs a journal";
            return f.fail(command_status::usage, error);
        }
        std::string what;
        if (!journal_row_image(t, f.r.journal->path(), o.journal_row, src.image, what, error))
            return f.fail(command_status::usage, for_terminal(error));
        src.what = "the journal's " + what;  // said as the write starts
    }
    src.rec = settings_of_image(src.image);
    return command_status::done;
}

// Every pager of the batch, checked before the first is written: a batch
// that cannot be finished writes nothing. A refusal is journalled as the
// form journals its own.
int check_batch(face& f, const write_source& first) {
    write_source src = first;
    const long count = f.r.o.count;
    for (long n = 1; n <= count; ++n) {
        if (n > 1) src.step();
        const write_verdict v = src.verdict(f.r.o.force, n);
        if (v.allowed()) continue;
        journal_entry e;
        e.operation = "write";
        e.outcome = "refused";
        e.detail = count > 1 ? "pager " + std::to_string(n) + " of " + std::to_string(count) + ": " + v.detail : v.detail;
        f.r.s.note(e);
        std::string why = e.detail;
        if (v.forcible() && src.origin == image_origin::as_is && !f.r.o.force && n == 1)
            why += "; --force writes it all the same";
        if (n > 1) why += " (the batch fits " + std::to_string(n - 1) + " pager" + (n == 2 ? "" : "s") + ")";
        return f.fail(command_status::usage, (count > 1 ? "nothing written: " : "nothing written to the pager: ") + why);
    }
    return command_status::done;
}

int run_batch(face& f, write_source& src) {
    const command_options& o = f.r.o;
    pager_session& s = f.r.s;
    const long count = o.count;
    if (o.journal_row_given) f.tell("writing the image of " + for_terminal(src.what));
    long written = 0;
    // How a batch that stops early ends: never with the status that says
    // nothing was written once a pager was.
    auto stopped = [&](int status, const std::string& why) {
        std::string m = why;
        if (count > 1) m += " (" + std::to_string(written) + " of " + std::to_string(count) + " pagers written)";
        return f.signal_or(f.fail(written > 0 && status == command_status::usage ? command_status::write_failed
                                                                                 : status,
                                  m));
    };
    for (long n = 1; n <= count; ++n) {
        if (f.r.stop.pending()) break;
        if (n > 1) {
            switch (wait_next_pager(f, n, count)) {
                case next_pager::ready: break;
                case next_pager::stopped: return f.signal_or(command_status::done);
                case next_pager::input_ended:
                    return stopped(command_status::write_failed, "no next pager: the input ended after pager " +
                                                                     std::to_string(n - 1) + " of " +
                                                                     std::to_string(count));
            }
            src.step();
        }
        const std::string which =
            count > 1 ? "pager " + std::to_string(n) + " of " + std::to_string(count) : std::string("the pager");
        json_object j;
        j.text("command", "write");
        if (count > 1) j.number("pager", n).number("of", count);

        // Checked once more as it is about to be written.
        if (const write_verdict v = src.verdict(o.force, n); !v.allowed()) {
            journal_entry e;
            e.operation = "write";
            e.outcome = "refused";
            e.detail = v.detail;
            s.note(std::move(e));
            f.json(j.flag("ok", false).text("outcome", "refused").text("reason", v.detail));
            return stopped(command_status::usage, "nothing written to " + which + ": " + v.detail);
        }

        progress_line pl(f);
        if (!o.no_backup) {
            // What the pager holds now, in the journal, so that this write
            // can be undone with write --journal-row.
            pl.phase("reading " + which + " before writing it");
            const read_result before = s.read(pl.words(), "before");
            pl.end();
            if (!before.link_failure.empty()) {
                f.json(j.flag("ok", false).text("outcome", "link error").text("reason", before.link_failure));
                return stopped(command_status::write_failed, "nothing written to " + which +
                                                                 ": the writer could not be reached: " +
                                                                 before.link_failure);
            }
            if (!before.chip_there()) {
                f.json(j.flag("ok", false).text("outcome", "no pager").text("reason", read_failure_reason("no pager")));
                return stopped(command_status::write_failed,
                               std::string("nothing written to ") + which + ": no pager answered (" +
                                   read_failure_reason("no pager") + ")");
            }
            j.text("before", image_hex(before.words));
            f.detail(which + " held before: " + before.outcome);
        }

        s.rec = src.rec;
        s.eeprom = src.image;
        pl.phase("writing " + which);
        write_progress p;
        p.word = pl.words();
        p.checking = [&pl, which] { pl.phase("checking " + which); };
        const write_result out = s.write(p, true);
        pl.end();
        addresses_json(j, settings_of_image(s.eeprom));
        if (!out.ok) {
            j.flag("ok", false).text("outcome", out.outcome).text("reason", out.detail);
            f.json(j);
            const std::string how = !out.link_failure.empty() ? ": the writer could not be reached: " : ": ";
            return stopped(command_status::write_failed, "write failed on " + which + how + out.detail);
        }
        ++written;
        f.json(j.flag("ok", true).text("outcome", out.outcome).text("image", image_hex(s.eeprom)));
        f.tell((count > 1 ? which + ": " : std::string()) + "written and verified (address 1 " +
               std::to_string(settings_of_image(s.eeprom).address[0]) + ")");
    }
    return f.signal_or(command_status::done);
}

}  // namespace pagerid
