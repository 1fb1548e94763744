#include "commands/commands.hpp"

#include <cstdio>
#include <sstream>
#include <string>

#include "commands/batch.hpp"
#include "commands/face.hpp"
#include "commands/output.hpp"
#include "session/journal.hpp"
#include "session/may_write.hpp"
#include "session/pager_files.hpp"
#include "session/session.hpp"
#include "settings/settings_file.hpp"

namespace pagerid {

namespace {

using cw = command_options::command_word;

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
        f.out.put(json_object()
                      .raw_members(settings_json_members(held, s.eeprom))
                      .text("command", "read")
                      .flag("ok", true)
                      .text("outcome", "read ok")
                      .line());
    else if (o.verbosity >= 1 && o.image != "-" && o.settings != "-")
        f.out.put(in_charset(settings_text(held), o.text_charset));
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
        f.out.put(json_object()
                      .raw_members(settings_json_members(held, img))
                      .text("command", "show")
                      .text("file", input_name(path))
                      .text("kind", kind)
                      .line());
    } else {
        f.detail(input_name(path) + ": a " + kind);
        if (f.r.o.verbosity >= 1) f.out.put(in_charset(settings_text(held), f.r.o.text_charset));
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
            case cw::write: return run_batch(f, wsrc);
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