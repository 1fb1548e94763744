#include "shell/batch.hpp"

#include <cstdio>
#include <vector>

#include "files/files.hpp"
#include "files/save_file.hpp"
#include "form/values.hpp"
#include "keys/script_keys.hpp"
#include "screen/display.hpp"
#include "settings/codec.hpp"
#include "settings/settings_file.hpp"
#include "shell/app.hpp"
#include "shell/journal.hpp"
#include "shell/settings_io.hpp"
#include "shell/shell.hpp"

namespace pagerid {

struct pager_station::parts {
    parts(port_io& io, clock& clk, event_log& log, file_store& files, wire_pace pace, journal_file* j)
        : keys(log), con(keys, clk, disp, log), pf{gfx, con, io, clk, log, files, pace, j}, a(pf) {}
    // The state object wants a screen and a keyboard; nothing draws on this
    // one or reads from it.
    framebuffer fb;
    headless_display disp;
    graphics gfx{fb, disp};
    scripted_keys keys;
    console con;
    platform pf;
    app a;
};

pager_station::pager_station(port_io& io, clock& clk, event_log& log, file_store& files, wire_pace pace,
                             journal_file* journal)
    : p_(std::make_unique<parts>(io, clk, log, files, pace, journal)), a_(&p_->a) {}

pager_station::~pager_station() {
    if (!started_) return;
    try {
        unmask_irq7(*a_);
        if (writer_slot() != 0) {
            a_->pf.io.operation_starts();
            power_down(*a_);
        }
    } catch (const port_error& e) {
        std::fprintf(stderr, "pagerid: powering the writer down failed: %s\n", e.what());
    }
}

void pager_station::detect() {
    // As start-up: a port that fails is named, and detection goes on.
    a_->pf.io.operation_starts();
    try {
        reset_ports(*a_);
    } catch (const port_error& e) {
        report_port_failure(*a_, e);
    }
    detect_writer(*a_);
}

bool pager_station::find_writer() {
    detect();
    a_->lpt.lptstat = static_cast<std::uint16_t>(a_->lpt.lptdata + 1);
    mask_irq7(*a_);
    started_ = true;
    if (writer_slot() == 0) return false;
    a_->pf.io.operation_starts();
    power_up(*a_);
    return true;
}

bool pager_station::detect_only() {
    detect();
    if (writer_slot() == 0) return false;
    a_->lpt.lptstat = static_cast<std::uint16_t>(a_->lpt.lptdata + 1);
    a_->pf.io.operation_starts();
    power_down(*a_);
    return true;
}

int pager_station::writer_slot() const {
    return a_->lpt.lpt_num >= 1 && a_->lpt.lpt_num <= 3 ? a_->lpt.lpt_num : 0;
}

void pager_station::load_slogan_lines() {
    a_->files.fp_txt = a_->pf.files.open("slogan.txt", "rb");
    if (a_->files.fp_txt) load_slogan(*a_);
}

eeprom_image pager_station::read_words(const word_done& progress) {
    a_->pf.io.operation_starts();
    writer_port w = a_->writer();
    eeprom_image img{};
    eeprd(w, img, progress);
    return img;
}

bool load_settings_file(const std::string& path, settings_record& rec, std::string& error) {
    std::vector<std::uint8_t> bytes;
    file_error err;
    if (!read_file_head(path, settings_file_max_bytes, bytes, err)) {
        error = "cannot read the settings file " + path + ": " + err.text;
        return false;
    }
    const auto records = parse_settings_file(bytes);
    if (!records) {
        error = path + " is no settings file: " + std::to_string(bytes.size()) +
                " bytes, fewer than the 17 records (68 bytes) of the settings";
        return false;
    }
    eeprom_image img{};
    for (std::size_t k = 0; k < records->size(); ++k) img[k] = (*records)[k] & 0xFFFF;
    decode_image(img, rec, decoding::settings_file);
    return true;
}

bool save_settings_file(const std::string& path, const settings_record& rec, const eeprom_image& img,
                        std::string& error) {
    eeprom_image out = img;
    encode_image(rec, out, encoding::file);
    file_error err;
    if (save_file(path, settings_file_bytes(out), err)) return true;
    error = "cannot save the settings file " + path + ": " + err.text;
    return false;
}

bool load_image_file(const std::string& path, eeprom_image& img, std::string& error) {
    std::vector<std::uint8_t> bytes;
    file_error err;
    if (!read_file_head(path, 129, bytes, err)) {
        error = "cannot read the image " + path + ": " + err.text;
        return false;
    }
    if (bytes.size() != 128) {
        error = path + " is no pager image: an image is 128 bytes (64 words), this file has " +
                (bytes.size() > 128 ? std::string("more") : std::to_string(bytes.size()));
        return false;
    }
    for (std::size_t k = 0; k < 64; ++k) img[k] = std::uint32_t(bytes[2 * k]) << 8 | bytes[2 * k + 1];
    return true;
}

bool save_image_file(const std::string& path, const eeprom_image& img, std::string& error) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : img) {
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        bytes.push_back(static_cast<std::uint8_t>(w));
    }
    file_error err;
    if (save_file(path, bytes, err)) return true;
    error = "cannot save the image " + path + ": " + err.text;
    return false;
}

namespace {

// RFC 4180 records: fields split at commas, quoted fields with doubled
// quotes and line ends inside, records ending in CR LF (or LF).
std::vector<std::vector<std::string>> csv_records(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
            else if (c == '"') quoted = false;
            else field += c;
            continue;
        }
        if (c == '"') {
            quoted = any = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            any = true;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        } else if (c == '\n') {
            row.push_back(std::move(field));
            rows.push_back(std::move(row));
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (any || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string column(const std::vector<std::string>& header, const std::vector<std::string>& row,
                   const char* name) {
    for (std::size_t i = 0; i < header.size() && i < row.size(); ++i)
        if (header[i] == name) return row[i];
    return {};
}

}  // namespace

bool journal_row_image(const std::string& journal_path, long n, eeprom_image& img, std::string& what,
                       std::string& error) {
    std::string text;
    file_error err;
    if (!read_whole_file(journal_path, std::size_t(256) << 20, text, err)) {
        error = "cannot read the journal " + journal_path + ": " + err.text;
        return false;
    }
    auto rows = csv_records(text);
    if (rows.empty() || column(rows[0], rows[0], "image") != "image") {
        error = journal_path + " is no journal: its first line does not name the columns";
        return false;
    }
    const std::vector<std::string> header = rows[0];
    const long count = long(rows.size()) - 1;
    const long index = n < 0 ? count + 1 + n : n;
    if (n == 0 || index < 1 || index > count) {
        error = "the journal " + journal_path + " has no row " + std::to_string(n) + " (it has " +
                std::to_string(count) + " row" + (count == 1 ? "" : "s") + "; 1 is the first, -1 the last)";
        return false;
    }
    const auto& row = rows[std::size_t(index)];
    what = "row " + std::to_string(index) + " of " + std::to_string(count) + ": " +
           column(header, row, "operation") + ", " + column(header, row, "outcome") + ", " +
           column(header, row, "time");
    const std::string hex = column(header, row, "image");
    if (hex.empty()) {
        error = "row " + std::to_string(index) + " of the journal holds no image (" + what + ")";
        return false;
    }
    bool ok = hex.size() == 256;
    for (std::size_t k = 0; ok && k < 64; ++k) {
        std::uint32_t w = 0;
        for (std::size_t d = 0; ok && d < 4; ++d) {
            const int v = hex_digit(hex[4 * k + d]);
            ok = v >= 0;
            w = w << 4 | std::uint32_t(v < 0 ? 0 : v);
        }
        img[k] = w;
    }
    if (!ok) {
        error = "row " + std::to_string(index) + " of the journal has no image of 256 hex digits";
        return false;
    }
    return true;
}

void step_image_addresses(eeprom_image& img) {
    settings_record rec;
    decode_image(img, rec, decoding::settings_file);
    const settings_record before = rec;
    step_addresses(rec);
    eeprom_image fresh = img;
    encode_image(rec, fresh, encoding::pager);
    for (std::size_t k = 0; k < 4; ++k) {
        if (rec.address[k] == before.address[k]) continue;
        img[2 * k] = fresh[2 * k];
        img[2 * k + 1] = fresh[2 * k + 1];
    }
}

eeprom_image pager_image_of(const settings_record& rec) {
    eeprom_image img{};
    encode_image(rec, img, encoding::pager);
    return img;
}

settings_record settings_of_image(const eeprom_image& img) { return held_settings(settings_record{}, img); }

namespace {

std::string trimmed(const char* s) {
    if (!s) return "";
    std::string t(s);
    const auto a = t.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return t.substr(a, t.find_last_not_of(' ') - a + 1);
}

struct choice_name {
    const char* name;
    int field;
};
constexpr choice_name choices_left[] = {{"BAUD RATE", 4}, {"POLARITY", 5}, {"HANDWRITE", 6}};
constexpr choice_name choices_right[] = {{"MESG MODE", 8}, {"ANTE MODE", 9}, {"INC MODE", 10}};

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string settings_text(const settings_record& rec) {
    std::string out;
    auto line = [&out](const std::string& name, const std::string& value) {
        out += name;
        out.append(name.size() < 12 ? 12 - name.size() : 1, ' ');
        out += value + "\n";
    };
    for (int k = 0; k < 4; ++k)
        line("ADDRESS " + std::to_string(k + 1),
             std::to_string(rec.address[k]) + (rec.flag(k) ? " on" : " off"));
    for (const auto& c : choices_left) line(c.name, trimmed(choice_text(rec, c.field)));
    for (const auto& c : choices_right) line(c.name, trimmed(choice_text(rec, c.field)));
    line("PASSWORD", std::to_string(rec.password));
    line("LANGUAGE", trimmed(choice_text(rec, 12)));
    for (int n = 0; n < 4; ++n) line("SLOGAN " + std::to_string(n + 1), slogan_text(rec.welcome(n)));
    return out;
}

std::string settings_json(const settings_record& rec, const eeprom_image& img) {
    std::string out = "{";
    auto member = [&out](const std::string& name, const std::string& value) {
        if (out.size() > 1) out += ", ";
        out += json_string(name) + ": " + value;
    };
    for (int k = 0; k < 4; ++k) {
        member("ADDRESS " + std::to_string(k + 1), std::to_string(rec.address[k]));
        member("ADDRESS " + std::to_string(k + 1) + " ON", rec.flag(k) ? "true" : "false");
    }
    for (const auto& c : choices_left) member(c.name, json_string(trimmed(choice_text(rec, c.field))));
    for (const auto& c : choices_right) member(c.name, json_string(trimmed(choice_text(rec, c.field))));
    member("PASSWORD", std::to_string(rec.password));
    member("LANGUAGE", json_string(trimmed(choice_text(rec, 12))));
    for (int n = 0; n < 4; ++n) member("SLOGAN " + std::to_string(n + 1), json_string(slogan_text(rec.welcome(n))));
    member("image", json_string(image_hex(img)));
    return out + "}\n";
}

std::string first_differing_word(const eeprom_image& expected, const eeprom_image& read, std::size_t count) {
    for (std::size_t k = 0; k < count && k < expected.size(); ++k) {
        if ((expected[k] & 0xFFFF) == (read[k] & 0xFFFF)) continue;
        char buf[64];
        std::snprintf(buf, sizeof buf, "word %zu: expected 0x%04X, read 0x%04X", k,
                      unsigned(expected[k] & 0xFFFF), unsigned(read[k] & 0xFFFF));
        return buf;
    }
    return {};
}

}  // namespace pagerid
