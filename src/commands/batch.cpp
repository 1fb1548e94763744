#include "commands/batch.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "files/journal_file.hpp"
#include "session/journal.hpp"
#include "session/pager_files.hpp"
#include "session/pager_watch.hpp"
#include "session/session.hpp"

namespace pagerid {

namespace {

enum class next_pager { ready, input_ended, stopped };

// "pager 2 of 5", "pager 7" in a batch with no end, "the pager" alone.
std::string pager_name(long n, long count) {
    if (count == 1) return "the pager";
    return "pager " + std::to_string(n) + (count > 1 ? " of " + std::to_string(count) : std::string());
}

// Waits for a line on standard input (the technician's Enter), asking on the
// terminal first. Every byte is waited for together with the run's stop, so
// that a signal ends the wait at once, a half line on a pipe included.
next_pager wait_next_pager(const face& f, long n, long of) {
    if (::isatty(STDIN_FILENO) == 1) {
        std::fprintf(stderr, "put %s in the writer and press Enter%s: ", pager_name(n, of).c_str(),
                     of == 0 ? " (Ctrl+D ends the batch)" : "");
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

// The bell on the terminal (standard error, when it is one): once for a
// good pager, three times for one that failed or was refused, a little
// apart so that the terminal does not run them into one.
void ring(const face& f, int times) {
    if (::isatty(STDERR_FILENO) != 1) return;
    for (int i = 0; i < times; ++i) {
        if (i > 0 && wait_or_stop(&f.r.stop, 200)) return;
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

enum class pager_result { written, failed, refused };

// What became of one pager.
struct pager_report {
    pager_result result = pager_result::written;
    std::string message;     // why it was not written, for standard error
    std::string reason;      // the same, short, for the summary
    int status = command_status::done;  // a batch that ends on it ends with this
    bool last_possible = false;  // nothing more can be written: the addresses ran past the top
    bool address_taken = false;  // refused for an address another pager has: the next pager steps past it
    settings_record held;        // written: the settings the pager holds
};

// The batch as it went, for its summary.
struct batch_tally {
    long written = 0, failed = 0, refused = 0;
    std::array<std::vector<std::uint32_t>, 4> addresses;  // given, per slot
    std::vector<std::pair<long, std::string>> failures, refusals;

    void add(long n, const pager_report& r) {
        switch (r.result) {
            case pager_result::written:
                ++written;
                for (int k = 0; k < 4; ++k)
                    if (r.held.flag(k)) addresses[std::size_t(k)].push_back(r.held.address[k]);
                break;
            case pager_result::failed:
                ++failed;
                failures.emplace_back(n, r.reason);
                break;
            case pager_result::refused:
                ++refused;
                refusals.emplace_back(n, r.reason);
                break;
        }
    }
};

// The runs of consecutive values: {12345, 12349}, {12351, 12351}.
std::vector<std::pair<std::uint32_t, std::uint32_t>> runs_of(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t a : v) {
        if (!out.empty() && out.back().second + 1 == a) out.back().second = a;
        else out.emplace_back(a, a);
    }
    return out;
}

std::string plural(long n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

// One line per outcome on standard error, and one JSON object.
void summarise(face& f, const batch_tally& t) {
    std::string given;
    std::string json_ranges;
    for (int k = 0; k < 4; ++k) {
        const auto runs = runs_of(t.addresses[std::size_t(k)]);
        if (runs.empty()) continue;
        std::string text, arr;
        std::size_t shown = 0;
        for (const auto& [a, b] : runs) {
            arr += std::string(arr.empty() ? "" : ", ") + "[" + std::to_string(a) + ", " + std::to_string(b) + "]";
            if (++shown > 8) continue;
            text += (text.empty() ? "" : ", ") + std::to_string(a) + (a == b ? "" : " to " + std::to_string(b));
        }
        if (shown > 8) text += " and " + plural(long(shown - 8), "more range");
        const std::string name = "ADDRESS " + std::to_string(k + 1);
        given += (given.empty() ? ": " : "; ") + name + " " + text;
        json_ranges += std::string(json_ranges.empty() ? "" : ", ") + json_string(name) + ": [" + arr + "]";
    }
    auto listed = [](const std::vector<std::pair<long, std::string>>& v) {
        std::string out, json;
        for (const auto& [n, why] : v) {
            out += (out.empty() ? ": " : "; ") + std::string("pager ") + std::to_string(n) + " (" + why + ")";
            json += std::string(json.empty() ? "" : ", ") + "{\"pager\": " + std::to_string(n) +
                    ", \"reason\": " + json_string(why) + "}";
        }
        return std::pair{out, "[" + json + "]"};
    };
    const auto [failed_text, failed_json] = listed(t.failures);
    const auto [refused_text, refused_json] = listed(t.refusals);
    f.tell("written: " + plural(t.written, "pager") + given);
    f.tell("failed: " + plural(t.failed, "pager") + failed_text);
    f.tell("refused: " + plural(t.refused, "pager") + refused_text);
    json_object j;
    j.text("command", "write").flag("summary", true).number("pagers", t.written + t.failed + t.refused);
    j.number("written", t.written).number("failed", t.failed).number("refused", t.refused);
    j.raw("addresses", "{" + json_ranges + "}").raw("failures", failed_json).raw("refusals", refused_json);
    f.json(j);
}

// The addresses pager n would get, looked up in the journal. An address
// given before that the user lets repeat (--allow-reuse) goes into remark;
// any other refuses the pager (into r).
bool addresses_free(face& f, const write_source& src, long n, const std::string& which, const read_result* before,
                    bool& journal_told, std::string& remark, pager_report& r, json_object& j) {
    const command_options& o = f.r.o;
    pager_session& s = f.r.s;
    progress_line pl(f);
    pl.phase("reading " + which + " to see whether it is the pager an address went to");
    const address_verdict v = s.check_addresses(src.image, before ? &before->words : nullptr, n == 1 ? src.row : 0,
                                                pl.words());
    pl.end();
    auto refuse = [&](const std::string& why) {
        journal_entry e;
        e.operation = "write";
        e.outcome = "refused";
        e.detail = why;
        s.note(std::move(e));
        j.flag("ok", false).text("outcome", "refused").text("result", "refused").text("reason", why);
        r.result = pager_result::refused;
        r.reason = why;
        r.message = "nothing written to " + which + ": " + why;
        r.status = command_status::usage;
        return false;
    };
    switch (v.what) {
        case address_verdict::kind::free: return true;
        case address_verdict::kind::no_journal:
            // --journal=none was asked for, or start-up said why there is none.
            if (!journal_told)
                f.detail("no journal is kept: the addresses are not looked up among the pagers written before");
            journal_told = true;
            return true;
        case address_verdict::kind::unknown:
            if (o.reuse_slots == 0xF) {
                remark = "addresses not looked up (--allow-reuse): " + v.error;
                return true;
            }
            return refuse("cannot look its addresses up: " + v.error + "; --allow-reuse writes without");
        case address_verdict::kind::taken: break;
    }
    for (const address_clash& c : v.clashes) {
        if (o.reuse_slots & (1u << c.slot)) {
            const std::string t = c.text();
            remark += (remark.empty() ? "" : "; ") + t.substr(0, t.find(" went to")) +
                      " given again on purpose (--allow-reuse): it" + t.substr(t.find(" went to"));
            continue;
        }
        j.number("row", c.given.row);
        r.address_taken = true;
        return refuse(c.text());
    }
    if (!remark.empty()) j.text("reuse", remark);
    return true;
}

// Whether pager n may be written at all, checked before it is waited for:
// a batch with no end steps on until an address would pass 2097151, and
// that pager is refused without being asked for.
bool may_come(face& f, const write_source& src, long n, const std::string& which, pager_report& r) {
    const write_verdict v = src.verdict(f.r.o.force, n);
    if (v.allowed()) return true;
    journal_entry e;
    e.operation = "write";
    e.outcome = "refused";
    e.detail = v.detail;
    f.r.s.note(std::move(e));
    json_object j;
    j.text("command", "write");
    if (f.r.o.count != 1) j.number("pager", n);
    if (f.r.o.count > 1) j.number("of", f.r.o.count);
    f.json(j.flag("ok", false).text("outcome", "refused").text("result", "refused").text("reason", v.detail));
    r.result = pager_result::refused;
    r.reason = v.detail;
    r.message = "nothing written to " + which + ": " + v.detail;
    r.status = command_status::usage;
    r.last_possible = true;
    return false;
}

// Pager n: its backup read, its addresses looked up, written and
// checked. What became of it; its JSON line is out.
pager_report one_pager(face& f, write_source& src, long n, const std::string& which, bool& journal_told) {
    const command_options& o = f.r.o;
    pager_session& s = f.r.s;
    const long count = o.count;
    pager_report r;
    json_object j;
    j.text("command", "write");
    if (count != 1) j.number("pager", n);
    if (count > 1) j.number("of", count);
    auto failed = [&](const std::string& outcome, const std::string& reason, const std::string& message) {
        f.json(j.flag("ok", false).text("outcome", outcome).text("result", "failed").text("reason", reason));
        r.result = pager_result::failed;
        r.reason = reason;
        r.message = message;
        r.status = command_status::write_failed;
        return r;
    };

    read_result before;
    if (!o.no_backup) {
        // What the pager holds now, in the journal, so that this write
        // can be undone with write --journal-row.
        progress_line pl(f);
        pl.phase("reading " + which + " before writing it");
        before = s.read(pl.words(), "before");
        pl.end();
        if (!before.link_failure.empty())
            return failed("link error", before.link_failure,
                          "nothing written to " + which + ": the writer could not be reached: " + before.link_failure);
        if (!before.chip_there())
            return failed("no pager", read_failure_reason("no pager"),
                          std::string("nothing written to ") + which + ": no pager answered (" +
                              read_failure_reason("no pager") + ")");
        j.text("before", image_hex(before.words));
        f.detail(which + " held before: " + before.outcome);
    }

    std::string remark;
    if (!addresses_free(f, src, n, which, o.no_backup ? nullptr : &before, journal_told, remark, r, j)) {
        f.json(j);
        return r;
    }

    s.rec = src.rec;
    s.eeprom = src.image;
    progress_line pl(f);
    pl.phase("writing " + which);
    write_progress p;
    p.word = pl.words();
    p.checking = [&pl, which] { pl.phase("checking " + which); };
    const write_result out = s.write(p, true, remark);
    pl.end();
    r.held = settings_of_image(s.eeprom);
    addresses_json(j, r.held);
    if (!out.ok) {
        const std::string how = !out.link_failure.empty() ? ": the writer could not be reached: " : ": ";
        return failed(out.outcome, out.detail, "write failed on " + which + how + out.detail);
    }
    f.json(j.flag("ok", true).text("outcome", out.outcome).text("result", "written").text("image", image_hex(s.eeprom)));
    return r;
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
        src.row = o.journal_row < 0 ? long(t.rows.size()) + 1 + o.journal_row : o.journal_row;
    }
    src.rec = settings_of_image(src.image);
    return command_status::done;
}

// Every pager of the batch, checked before the first is written: a batch
// that cannot be finished writes nothing. A refusal is journalled as the
// form journals its own. A batch with no end has its first pager checked
// here and every other as it comes.
int check_batch(face& f, const write_source& first) {
    write_source src = first;
    const long count = f.r.o.count;
    const long last = count == 0 ? 1 : count;
    for (long n = 1; n <= last; ++n) {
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
        return f.fail(command_status::usage, (count != 1 ? "nothing written: " : "nothing written to the pager: ") + why);
    }
    return count > 1 ? check_own_addresses(f, first) : command_status::done;
}

// No two pagers of a batch get one address (but for the slots the user lets
// repeat): a batch whose stepping would give one twice writes nothing.
int check_own_addresses(face& f, const write_source& first) {
    const long count = f.r.o.count;
    write_source src = first;
    std::unordered_map<std::uint32_t, long> first_pager;  // address -> the pager that gets it
    for (long n = 1; n <= count; ++n) {
        if (n > 1) src.step();
        const settings_record held = settings_of_image(src.image);
        for (int k = 0; k < 4; ++k) {
            if (!held.flag(k) || (f.r.o.reuse_slots & (1u << k))) continue;
            const auto [it, fresh] = first_pager.try_emplace(held.address[k], n);
            if (fresh || it->second == n) continue;
            const std::string slot = std::to_string(k + 1);
            const std::string what = "pager " + std::to_string(n) + " of " + std::to_string(count) +
                                     " would get ADDRESS " + slot + " " + std::to_string(held.address[k]) +
                                     " as pager " + std::to_string(it->second) + " does";
            journal_entry e;
            e.operation = "write";
            e.outcome = "refused";
            e.detail = what;
            f.r.s.note(e);
            const char* why = held.incmode == 0                ? " (INC MODE is DISABLE: no address steps)"
                              : k == 1 && held.incmode == 1    ? " (INC MODE steps ADDRESS 2 within its block of eight)"
                              : k > 0                          ? " (INC MODE does not step it)"
                                                               : "";
            return f.fail(command_status::usage, "nothing written: " + what + why +
                                                     "; two pagers on one address both receive each other's "
                                                     "messages (--allow-reuse=" + slot + " lets ADDRESS " + slot +
                                                     " repeat, for an address pagers share)");
        }
    }
    return command_status::done;
}

int run_batch(face& f, write_source& src) {
    const command_options& o = f.r.o;
    pager_session& s = f.r.s;
    const long count = o.count;  // 0: no end
    if (o.journal_row_given) f.tell("writing the image of " + for_terminal(src.what));
    watch_timing timing;
    timing.settle_ms = o.settle_ms;
    batch_tally tally;
    bool journal_told = false, step_next = false;
    // How a batch that ends early ends: why, and its status.
    std::string ended;
    int status = command_status::done;
    auto end_with = [&](int st, const std::string& why) {
        status = st;
        ended = why;
    };
    // Watches the writer for the pager to be put in (or taken out); false
    // when the batch ends there.
    auto watch = [&](bool seated, const std::string& which) {
        bool said = false;
        const auto unsettled = [&] {
            if (!said) f.tell(which + " answers on and off: push it fully into the writer");
            said = true;
        };
        watch_end w = watch_end::stopped;
        try {
            w = watch_for_pager(s, f.r.stop, seated, timing, unsettled);
        } catch (const port_error& e) {
            end_with(command_status::write_failed, std::string("the writer could not be reached while waiting for ") +
                                                       which + ": " + e.what());
            return false;
        }
        if (w == watch_end::cannot_tell)
            end_with(command_status::no_writer,
                     "cannot tell a pager from an empty writer: DO reads low with no chip selected (a writer "
                     "that pulls its data line down, or DO stuck low); leave --wait-for-pager out and press "
                     "Enter for each pager instead");
        return w == watch_end::done;
    };

    // While the first pager is being put in.
    if (o.wait_for_pager) s.read_addresses_ahead();
    for (long n = 1; count == 0 || n <= count; ++n) {
        if (f.r.stop.pending()) break;
        const std::string which = pager_name(n, count);
        if (step_next) src.step();
        if (pager_report r; !may_come(f, src, n, which, r)) {
            tally.add(n, r);
            if (count != 1 || o.wait_for_pager) ring(f, 3);
            end_with(r.status, r.message);
            break;
        }
        if (o.wait_for_pager) {
            f.tell("put " + which + " in the writer");
            if (!watch(true, which)) break;
            f.detail(which + " is in the writer");
        } else if (n > 1) {
            const next_pager next = wait_next_pager(f, n, count);
            if (next == next_pager::stopped) break;
            if (next == next_pager::input_ended) {
                // A batch with no end ends with its input.
                if (count != 0)
                    end_with(command_status::write_failed, "no next pager: the input ended after pager " +
                                                               std::to_string(n - 1) + " of " + std::to_string(count));
                break;
            }
        }
        const pager_report r = one_pager(f, src, n, which, journal_told);
        tally.add(n, r);
        const bool good = r.result == pager_result::written;
        // The address went to this pager, or another has it: the next one
        // gets the next; a pager that failed leaves it for the next.
        step_next = good || r.address_taken;
        const bool more = count == 0 || n < count;
        const std::string out = o.wait_for_pager && more ? "; take it out" : "";
        if (good)
            f.tell((count != 1 ? which + ": " : std::string()) + "written and verified (address 1 " +
                   std::to_string(r.held.address[0]) + ")" + out);
        else if (o.keep_going && !r.last_possible)
            f.fail(0, r.message + out);
        if (count != 1 || o.wait_for_pager) ring(f, good ? 1 : 3);
        if (!good && (!o.keep_going || r.last_possible)) {
            end_with(r.status, r.message);
            break;
        }
        if (o.wait_for_pager && more && !watch(false, which)) break;
    }

    const bool batch = count != 1;
    if (!ended.empty()) {
        std::string m = ended;
        if (count > 1)
            m += " (" + std::to_string(tally.written) + " of " + std::to_string(count) + " pagers written)";
        else if (count == 0)
            m += " (" + plural(tally.written, "pager") + " written)";
        f.fail(0, m);
        // Never the status that says nothing was written once a pager was.
        if (tally.written > 0 && (status == command_status::usage || status == command_status::no_writer))
            status = command_status::write_failed;
    } else if (tally.failed + tally.refused > 0) {
        status = tally.written == 0 && tally.failed == 0 ? command_status::usage : command_status::write_failed;
    }
    if (batch) summarise(f, tally);
    return f.signal_or(status);
}

}  // namespace pagerid
