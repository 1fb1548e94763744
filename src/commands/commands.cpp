#include "commands/commands.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "commands/output.hpp"
#include "draw/slogan.hpp"
#include "files/byte_reader.hpp"
#include "files/files.hpp"
#include "files/journal_file.hpp"
#include "files/save_file.hpp"
#include "settings/settings_file.hpp"
#include "platform/run_stop.hpp"
#include "session/journal.hpp"
#include "session/may_write.hpp"
#include "session/pager_files.hpp"
#include "session/session.hpp"

namespace pagerid {

namespace {

using cw = command_options::command_word;

// What every command word shares: its messages on standard error, its
// results on standard output, checked.
struct face {
    const command_run& r;
    checked_output out;

    int fail(int status, const std::string& message) const {
        std::cerr << "pagerid: " << message << "\n";
        return status;
    }
    // Said unless --quiet.
    void tell(const std::string& message) const {
        if (r.o.verbosity >= 1) std::cerr << "pagerid: " << message << "\n";
    }
    // Said with --verbose.
    void detail(const std::string& message) const {
        if (r.o.verbosity >= 2) std::cerr << "pagerid: " << message << "\n";
    }
    // A status that stands, unless a signal came meanwhile.
    int signal_or(int status) const {
        const int s = r.stop.pending();
        return s ? s : status;
    }
    void json(const json_object& o) {
        if (r.o.json) out.put(o.line());
    }
};

// Words done of a whole operation, on standard error when it is a
// terminal: "writing pager 2 of 3: 40/64".
class progress_line {
public:
    explicit progress_line(const face& f) : on_(f.r.o.verbosity >= 1 && ::isatty(STDERR_FILENO) == 1) {}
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

// The slogan lines the form would use: slogan.txt from the working folder,
// as start-up loads it (none: the lines stay empty).
void load_slogan_lines(const command_run& r, settings_record& rec) {
    file_ptr fp = r.files.open("slogan.txt", "rb");
    if (!fp) return;
    byte_reader in(::fileno(fp.get()));
    in.stop_when(r.files.read_stop());
    slogan_report report;
    rec.set_welcome(read_advert(in, r.slogan, &report));
    std::fputs(slogan_warnings(report).c_str(), stderr);
}

// Standard input as a file's bytes, at most cap + 1 (so that a longer one
// shows), every read waited for together with the run's stop.
bool read_standard_input(const run_stop& stop, std::size_t cap, std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    for (;;) {
        if (stop.pending()) {
            error = "standard input: the run was asked to end while reading it";
            return false;
        }
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        const int ready = ::poll(p, stop.fd() >= 0 ? 2 : 1, 1000);
        if (ready < 0 && errno != EINTR) {
            error = std::string("standard input: ") + std::strerror(errno);
            return false;
        }
        if (ready <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        std::uint8_t buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) {
            error = std::string("standard input: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        out.insert(out.end(), buf, buf + n);
        if (out.size() > cap) {
            out.resize(cap + 1);
            return true;
        }
    }
}

// A file a command word reads: by name, or standard input for "-".
bool input_bytes(const face& f, const std::string& path, std::size_t cap, const char* what,
                 std::vector<std::uint8_t>& out, std::string& error) {
    if (path == "-") return read_standard_input(f.r.stop, cap, out, error);
    file_error err;
    if (read_file_head(path, cap, out, err)) return true;
    error = std::string("cannot read the ") + what + " " + path + ": " + err.text;
    return false;
}

std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }

bool input_image(const face& f, const std::string& path, eeprom_image& img, std::string& error) {
    std::vector<std::uint8_t> bytes;
    return input_bytes(f, path, 129, "image", bytes, error) && image_from_bytes(bytes, input_name(path), img, error);
}

bool input_settings(const face& f, const std::string& path, settings_record& rec, std::string& error) {
    std::vector<std::uint8_t> bytes;
    eeprom_image img{};
    if (!input_bytes(f, path, settings_file_max_bytes, "settings file", bytes, error) ||
        !settings_from_bytes(bytes, input_name(path), img, error))
        return false;
    decode_image(img, rec, decoding::settings_file);
    return true;
}

// A file a command word writes: by name, or standard output for "-".
bool output_bytes(face& f, const std::string& path, const std::vector<std::uint8_t>& bytes, const char* what,
                  std::string& error) {
    if (path == "-") {
        f.out.put(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return true;  // a failed standard output ends the run on its own
    }
    file_error err;
    if (save_file(path, bytes, err)) return true;
    error = std::string("cannot save the ") + what + " " + path + ": " + err.text;
    return false;
}

// The pagers to write, worked out before any port is touched: the settings
// with the slogan lines (stepped as F3 steps the form), or an image as it is
// (its address words stepped alike).
struct write_source {
    image_origin origin = image_origin::settings;
    settings_record rec;  // settings: the pager's settings
    eeprom_image image{}; // the pager's image
    std::string what;     // the journal row it comes from

    void step() {
        if (origin == image_origin::settings) {
            step_addresses(rec);
            image = pager_image_of(rec);
        } else {
            step_image_addresses(image);
            rec = settings_of_image(image);
        }
    }
    // Pager n's image: a forced image is written as it stands, but the
    // addresses a batch steps it to are the program's own and must fit.
    write_verdict verdict(bool force, long n) const {
        if (origin == image_origin::settings)
            if (write_verdict v = may_store(rec); !v.allowed()) return v;
        if (force && n > 1) return may_write(image, image_origin::settings);
        return may_write(image, origin, force);
    }
};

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

const char* read_failure_reason(const std::string& outcome) {
    if (outcome == "software version error")
        return "no menu language: mostly an all-zero read, no pager or one badly seated";
    if (outcome == "blank pager") return "an erased chip: every word reads 0xFFFF; pagerid write can write it";
    if (outcome == "no pager") return "nothing answered: the writer is empty, or the pager badly seated";
    return "the chip's words are not a pager's settings: no mark 0x5AA5";
}

void addresses_json(json_object& j, const settings_record& rec) {
    for (int k = 0; k < 4; ++k) {
        j.number("ADDRESS " + std::to_string(k + 1), rec.address[k]);
        j.flag("ADDRESS " + std::to_string(k + 1) + " ON", rec.flag(k) != 0);
    }
}

int do_read(face& f) {
    const command_options& o = f.r.o;
    pager_session& s = f.r.s;
    progress_line pl(f);
    pl.phase("reading");
    const read_result got = s.read(pl.words());
    pl.end();
    json_object j;
    j.text("command", "read");
    if (!got.link_failure.empty()) {
        f.json(j.flag("ok", false).text("outcome", got.outcome).text("reason", got.link_failure));
        return f.signal_or(
            f.fail(command_status::read_failed, "read failed: the writer could not be reached: " + got.link_failure));
    }
    std::string error;
    if (!got.ok()) {
        std::string why = std::string("read failed: ") + got.outcome + " (" + read_failure_reason(got.outcome) + ")";
        // The raw words of exactly such a pager are what a technician most
        // needs to keep.
        if (o.raw && !o.image.empty()) {
            if (!output_bytes(f, o.image, image_bytes(got.words), "image", error))
                return f.fail(command_status::usage, error);
            why += "; its 64 words are saved in " + (o.image == "-" ? "standard output" : o.image) + " as read";
        }
        f.json(j.flag("ok", false).text("outcome", got.outcome).text("reason", read_failure_reason(got.outcome))
                   .text("image", image_hex(got.words)));
        return f.signal_or(f.fail(command_status::read_failed, why));
    }
    if (!o.image.empty() && !output_bytes(f, o.image, image_bytes(s.eeprom), "image", error))
        return f.fail(command_status::usage, error);
    if (!o.settings.empty() && !output_bytes(f, o.settings, settings_bytes(s.rec, s.eeprom), "settings file", error))
        return f.fail(command_status::usage, error);
    // The settings as the pager holds them, as the journal has them.
    const settings_record held = settings_of_image(s.eeprom);
    if (o.json)
        f.out.put("{" + settings_json_members(held, s.eeprom) +
                  ", \"command\": \"read\", \"ok\": true, \"outcome\": \"read ok\"}\n");
    else if (o.verbosity >= 1 && o.image != "-" && o.settings != "-")
        f.out.put(in_charset(settings_text(held), o.text_charset));
    return f.signal_or(command_status::done);
}

int do_write(face& f, write_source& src) {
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

// What verify compares the pager with, read before any port is touched.
struct verify_source {
    eeprom_image image{};
    std::size_t words = 64;
};

int load_verify_source(face& f, verify_source& src) {
    std::string error;
    if (!f.r.o.settings.empty()) {
        // What write --settings puts into a pager; words 57..63 are no settings.
        settings_record rec;
        if (!input_settings(f, f.r.o.settings, rec, error)) return f.fail(command_status::usage, error);
        load_slogan_lines(f.r, rec);
        if (const write_verdict v = may_store(rec); !v.allowed())
            return f.fail(command_status::usage, "no pager can hold these settings: " + v.detail);
        src.image = pager_image_of(rec);
        src.words = 57;
        return command_status::done;
    }
    if (!input_image(f, f.r.o.image, src.image, error)) return f.fail(command_status::usage, error);
    return command_status::done;
}

int do_verify(face& f, const verify_source& src) {
    pager_session& s = f.r.s;
    json_object j;
    j.text("command", "verify");
    progress_line pl(f);
    pl.phase("reading");
    eeprom_image got{};
    bool answered = false;
    try {
        got = s.read_words(pl.words());
        pl.end();
        answered = s.answered_in(got);
    } catch (const port_error& e) {
        pl.end();
        f.json(j.flag("ok", false).text("outcome", "link error").text("reason", e.what()));
        return f.signal_or(f.fail(command_status::write_failed,
                                  std::string("verify failed: the writer could not be reached: ") + e.what()));
    }
    const std::string diff = first_differing_word(src.image, got, src.words);
    if (!diff.empty()) {
        for (std::size_t k = 0; k < src.words; ++k)
            if ((src.image[k] & 0xFFFF) != (got[k] & 0xFFFF)) {
                char e[8], g[8];
                std::snprintf(e, sizeof e, "0x%04X", unsigned(src.image[k] & 0xFFFF));
                std::snprintf(g, sizeof g, "0x%04X", unsigned(got[k] & 0xFFFF));
                j.flag("ok", false).text("outcome", "differs").number("word", long(k)).text("expected", e).text("read", g);
                break;
            }
        f.json(j.text("reason", diff));
        return f.signal_or(f.fail(command_status::write_failed, "verify failed: " + diff));
    }
    if (!answered) {
        const std::string why =
            "the words match, but no chip showed both levels on its data line (its dummy 0 and a 1): an empty "
            "writer, a pager badly seated or a stuck data line gives such words; a pager that holds no 1 bit "
            "at all cannot be told from them";
        f.json(j.flag("ok", false).text("outcome", "no pager").text("reason", why));
        return f.signal_or(f.fail(command_status::write_failed, "verify failed: " + why));
    }
    f.json(j.flag("ok", true).text("outcome", "verified").number("words", long(src.words)));
    f.tell(std::string("the pager holds ") + (src.words == 64 ? "the image" : "the settings") + " word for word");
    return f.signal_or(command_status::done);
}

// What a file holds, for show and diff: a pager image (128 bytes) or a
// settings file, as its 64 words; which one it is.
bool file_words(const face& f, const std::string& path, eeprom_image& img, std::string& kind, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!input_bytes(f, path, settings_file_max_bytes, "file", bytes, error)) return false;
    if (bytes.size() == 128) {
        kind = "pager image";
        return image_from_bytes(bytes, input_name(path), img, error);
    }
    kind = "settings file";
    if (settings_from_bytes(bytes, input_name(path), img, error)) return true;
    error = input_name(path) + " is neither a pager image (128 bytes) nor a settings file (at least 68 bytes in "
                               "foreign.set's format): it has " + std::to_string(bytes.size()) + " bytes";
    return false;
}

int do_show(face& f) {
    const std::string& path = f.r.o.files[0];
    eeprom_image img{};
    std::string kind, error;
    if (!file_words(f, path, img, kind, error)) return f.fail(command_status::usage, error);
    const settings_record held = settings_of_image(img);
    if (f.r.o.json) {
        f.out.put("{" + settings_json_members(held, img) + ", \"command\": \"show\", \"file\": " +
                  json_string(input_name(path)) + ", \"kind\": " + json_string(kind) + "}\n");
    } else {
        f.detail(input_name(path) + ": a " + kind);
        f.out.put(in_charset(settings_text(held), f.r.o.text_charset));
    }
    return f.signal_or(command_status::done);
}

// As cmp and diff end: 0 the same, 1 different, 2 trouble.
int do_diff(face& f) {
    eeprom_image img[2]{};
    std::string kind[2], error;
    for (int i = 0; i < 2; ++i)
        if (!file_words(f, f.r.o.files[std::size_t(i)], img[i], kind[i], error))
            return f.fail(command_status::usage, error);
    std::string text, words;
    for (std::size_t k = 0; k < 64; ++k) {
        const unsigned a = img[0][k] & 0xFFFF, b = img[1][k] & 0xFFFF;
        if (a == b) continue;
        char line[64];
        std::snprintf(line, sizeof line, "word %zu: 0x%04X 0x%04X\n", k, a, b);
        text += line;
        std::snprintf(line, sizeof line, "{\"word\": %zu, \"a\": \"0x%04X\", \"b\": \"0x%04X\"}", k, a, b);
        words += (words.empty() ? "" : ", ") + std::string(line);
    }
    // The settings the words hold, by the form's names, where they differ.
    std::string names;
    std::istringstream la(settings_text(settings_of_image(img[0]))), lb(settings_text(settings_of_image(img[1])));
    for (std::string x, y; std::getline(la, x) && std::getline(lb, y);) {
        if (x == y) continue;
        const std::string name = x.substr(0, 12);
        const auto trim = [](std::string v) { return v.erase(v.find_last_not_of(' ') + 1); };
        text += trim(name) + ": " + x.substr(12) + " | " + y.substr(12) + "\n";
        names += (names.empty() ? "" : ", ") + json_string(trim(name)) + ": [" + json_string(x.substr(12)) + ", " +
                 json_string(y.substr(12)) + "]";
    }
    const bool same = words.empty();
    if (f.r.o.json)
        f.out.put("{\"command\": \"diff\", \"a\": " + json_string(input_name(f.r.o.files[0])) + ", \"b\": " +
                  json_string(input_name(f.r.o.files[1])) + ", \"same\": " + (same ? "true" : "false") +
                  ", \"words\": [" + words + "], \"settings\": {" + names + "}}\n");
    else if (f.r.o.verbosity >= 1)
        f.out.put(in_charset(text, f.r.o.text_charset));
    return f.signal_or(same ? 0 : 1);
}

int run_word(face& f) {
    const command_run& r = f.r;
    // Every input is read and checked before the writer is touched.
    write_source wsrc;
    verify_source vsrc;
    if (r.o.command == cw::write) {
        if (const int st = load_source(f, wsrc); st != command_status::done) return st;
        if (const int st = check_batch(f, wsrc); st != command_status::done) return st;
    }
    if (r.o.command == cw::verify)
        if (const int st = load_verify_source(f, vsrc); st != command_status::done) return st;

    pager_session& s = r.s;
    s.find_writer();
    s.power_up();
    if (!s.writer_found()) return f.signal_or(f.fail(command_status::no_writer, "no writer answered on any port"));
    f.detail("writer found in slot " + std::to_string(s.writer_slot()));
    try {
        switch (r.o.command) {
            case cw::read: return do_read(f);
            case cw::write: return do_write(f, wsrc);
            case cw::verify: return do_verify(f, vsrc);
            default: break;
        }
    } catch (const port_error& e) {
        return f.signal_or(f.fail(r.o.command == cw::write ? command_status::write_failed
                                                           : command_status::read_failed,
                                  std::string("the writer could not be reached: ") + e.what()));
    }
    return command_status::usage;
}

}  // namespace

int run_command(const command_run& r) {
    face f{r, {}};
    int status = command_status::usage;
    try {
        status = r.o.command == cw::show ? do_show(f) : r.o.command == cw::diff ? do_diff(f) : run_word(f);
    } catch (...) {
        r.s.shut_down();
        throw;
    }
    // The writer is powered down before anything else is said.
    if (!r.s.shut_down() && status < 128) status = command_status::no_writer;
    if (!f.out.flush() || f.out.failed()) {
        f.fail(0, f.out.error());
        if (status == command_status::done) status = f.out.status();
    }
    return status;
}

}  // namespace pagerid
