/*
 * Turns journal entries into CSV rows a spreadsheet can open, and reads such text back into a
 * table and EEPROM images. On the way out, journal_header names the columns and journal_row fills
 * them in the same order, with operation, outcome and detail passing through escaping, the formula
 * guard and CSV quoting in turn. On the way back, read_journal splits the file into a
 * journal_table, and journal_row_image picks one row by number and decodes the hex digits
 * image_hex wrote. Cells are looked up by column name, so the header ties both directions
 * together.
 */
#include "session/journal.hpp"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "files/journal_file.hpp"
#include "settings/choices.hpp"
#include "settings/codec.hpp"

namespace pagerid {

namespace {

// A field as RFC 4180 wants it: quoted when it holds a comma, a quote or a
// line end, with quotes doubled.
std::string csv_field(const std::string& v) {
    // A value with none of these goes out bare; say "hi" becomes "say ""hi""".
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A byte as \xHH.
std::string hex_escape(unsigned char b) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", b);
    return hex;
}

}  // namespace

// A slogan line as text: its 20 bytes, GB2312 pairs among them, as UTF-8 for
// a spreadsheet, without the blanks and NULs that pad it at the end. Bytes
// that are no GB2312, control bytes and backslashes are escaped (\xHH, \\),
// so that nothing of the line is lost or hidden.
std::string slogan_text(const std::uint16_t* w, slogan_form form) {
    const bool esc = form == slogan_form::escaped;
    std::string raw;
    // Each of the 20 words gives one byte, its low half; the high half is ignored.
    for (int i = 0; i < 20; ++i) raw += static_cast<char>(w[i] & 0xFF);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.pop_back();

    std::string out;
    iconv_t cd = iconv_open("UTF-8", "GB2312");
    std::size_t i = 0;
    while (i < raw.size()) {
        const auto b = static_cast<unsigned char>(raw[i]);
        // ASCII goes out byte by byte. Doubling the backslash in the escaped form keeps a literal
        // \x41 in the line apart from an escape.
        if (b < 0x80) {
            if (esc && (b < 0x20 || b == 0x7F)) out += hex_escape(b);
            else if (esc && b == '\\') out += "\\\\";
            else out += raw[i];
            ++i;
            continue;
        }
        bool done = false;
        // A high byte that comes last has no partner, and without a converter no pair can be
        // tried; both cases fall through to the one-byte handling below.
        if (cd != iconv_t(-1) && i + 1 < raw.size()) {
            char in[2] = {raw[i], raw[i + 1]};
            char buf[8];
            char* ip = in;
            char* op = buf;
            std::size_t il = 2, ol = sizeof buf;
            // Back to the initial state, so that a pair refused earlier cannot affect this one.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1) && il == 0) {
                out.append(buf, std::size_t(op - buf));
                i += 2;
                done = true;
            }
        }
        if (!done) {
            // Only one byte is given up, and the next is looked at afresh: B0 41 gives \xB0 and
            // then A in the escaped form, U+FFFD and then A in the other.
            out += esc ? hex_escape(b) : std::string("\xEF\xBF\xBD");
            ++i;
        }
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
    return out;
}

namespace {

// A spreadsheet takes a cell starting with one of these for a formula.
bool starts_formula(const std::string& v) {
    return !v.empty() && std::string_view("=+-@\t\r").find(v[0]) != std::string_view::npos;
}

// The guard: such a value is led by an apostrophe, which a spreadsheet
// shows as text and does not evaluate.
std::string formula_guarded(std::string v) {
    // -5 becomes '-5.
    if (starts_formula(v)) v.insert(0, 1, '\'');
    return v;
}

// Paired by position with choice_names: the header walks the names and journal_row walks these
// numbers, so a change to one list needs the same change in the other.
constexpr int choice_fields[] = {4, 5, 6, 8, 9, 10, 12};
constexpr const char* choice_names[] = {"BAUD RATE", "POLARITY", "HANDWRITE", "MESG MODE",
                                        "ANTE MODE", "INC MODE", "LANGUAGE"};

}  // namespace

// 25 columns: 5 on the operation, 4 address pairs, 7 choices, 4 slogans and the image.
// address_index finds its columns by these exact names, so renaming one hides it there.
std::string journal_header() {
    std::string h = "time,operation,outcome,detail,link";
    for (char k = '1'; k <= '4'; ++k) {
        h.append(",ADDRESS ").push_back(k);
        h.append(",ADDRESS ").push_back(k);
        h.append(" ON");
    }
    for (const char* n : choice_names) h.append(",").append(n);
    for (char k = '1'; k <= '4'; ++k) h.append(",SLOGAN ").push_back(k);
    return h.append(",image\r\n");
}

// Control bytes are escaped before the guard looks, so a leading tab or CR already starts with a
// backslash and needs no apostrophe.
std::string journal_text(const std::string& v) {
    std::string out;
    for (char c : v) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) out += hex_escape(b);
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return formula_guarded(out);
}

// Starts from a copy of form, so whatever neither decoding sets keeps the form's value.
settings_record held_settings(const settings_record& form, const eeprom_image& img) {
    settings_record held = form;
    // The pager read's decoding takes the slogan lines too; the settings
    // file's then takes every address slot as its words hold it.
    decode_image(img, held, decoding::pager_read);
    decode_image(img, held, decoding::settings_file);
    return held;
}

// Without held settings their 19 fields are still written, empty, so that the image stays under
// its own column.
std::string journal_row(const journal_entry& e) {
    // Built by appending: each field after a comma.
    std::string r = csv_field(e.time);
    auto field = [&r](const std::string& v) { r.append(",").append(v); };
    field(csv_field(journal_text(e.operation)));
    field(csv_field(journal_text(e.outcome)));
    field(csv_field(journal_text(e.detail)));
    field(e.pace.fast ? "fast " + std::to_string(e.pace.phase_us) + " us" : std::string("standard"));
    for (int k = 0; k < 4; ++k) {
        field(e.held ? std::to_string(e.held->address[k]) : std::string());
        field(e.held ? (e.held->flag(k) ? "on" : "off") : "");
    }
    for (int f : choice_fields) field(e.held ? csv_field(journal_text(choice_label(*e.held, f))) : "");
    // Not passed through journal_text, which would double the backslashes slogan_text wrote.
    for (int n = 0; n < 4; ++n) field(e.held ? csv_field(formula_guarded(slogan_text(e.held->welcome(n)))) : "");
    field(e.image ? image_hex(*e.image) : std::string());
    return r.append("\r\n");
}

std::string iso8601_local(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char when[32], zone[8];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &tm);
    std::strftime(zone, sizeof zone, "%z", &tm);
    // +0100 as +01:00
    char out[48];
    // strftime gives the zone as +0100: the first three characters, a colon, then the two from
    // index 3.
    std::snprintf(out, sizeof out, "%s%.3s:%.2s", when, zone, zone + 3);
    return out;
}

// Four digits a word, so 64 words give the 256 digits journal_row_image insists on.
std::string image_hex(const eeprom_image& img) {
    std::string out;
    out.reserve(256);
    char buf[8];
    for (std::uint32_t w : img) {
        std::snprintf(buf, sizeof buf, "%04X", unsigned(w & 0xFFFF));
        out += buf;
    }
    return out;
}

namespace {

// RFC 4180 records: fields split at commas, quoted fields with doubled
// quotes and line ends inside, records ending in CR LF (or LF).
std::vector<std::vector<std::string>> csv_records(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    // any says the open record has begun, even if only with an empty quoted field, so that a last
    // record without a line end is kept.
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Must be tested before the closing quote: the first of two quotes stands for a quote
            // character, and ++i skips the second.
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
            // Dropped only as part of CR LF; a CR standing alone stays in the field.
            continue;
        } else if (c == '\n') {
            row.push_back(std::move(field));
            rows.push_back(std::move(row));
            // Both were moved from, which leaves their contents unspecified, so they are cleared
            // before reuse.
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

}  // namespace

// A row number past the end, an unknown name and a row too short for the column all give an empty
// string, the same as an empty cell.
std::string journal_table::at(std::size_t i, const char* name) const {
    if (i >= rows.size()) return {};
    const auto& row = rows[i];
    for (std::size_t c = 0; c < header.size() && c < row.size(); ++c)
        if (header[c] == name) return row[c];
    return {};
}

bool read_journal(journal_file& j, journal_table& out, std::string& error) {
    std::string text;
    if (!j.read_all(std::size_t(256) << 20, text, error)) {
        error = "cannot read the journal " + error;
        return false;
    }
    auto rows = csv_records(text);
    bool named = false;
    if (!rows.empty())
        for (const auto& h : rows[0]) named = named || h == "image";
    if (!named) {
        error = j.path() + " is no journal: its first line does not name the columns";
        return false;
    }
    // out is changed only from here on, so a failed read leaves the caller's table as it was.
    out.header = std::move(rows[0]);
    out.rows.assign(std::make_move_iterator(rows.begin() + 1), std::make_move_iterator(rows.end()));
    return true;
}

bool journal_row_image(const journal_table& t, const std::string& name, long n, eeprom_image& img,
                       std::string& what, std::string& error) {
    const long count = long(t.rows.size());
    // Counts back from the end: with 5 rows -1 is row 5 and -5 is row 1, while -6 gives 0 and is
    // refused.
    const long index = n < 0 ? count + 1 + n : n;
    if (n == 0 || index < 1 || index > count) {
        error = "the journal " + name + " has no row " + std::to_string(n) + " (it has " + std::to_string(count) +
                " row" + (count == 1 ? "" : "s") + "; 1 is the first, -1 the last)";
        return false;
    }
    const std::size_t i = std::size_t(index - 1);
    what = "row " + std::to_string(index) + " of " + std::to_string(count) + ": " + t.at(i, "operation") + ", " +
           t.at(i, "outcome") + ", " + t.at(i, "time");
    const std::string hex = t.at(i, "image");
    if (hex.empty()) {
        error = "row " + std::to_string(index) + " of the journal holds no image (" + what + ")";
        return false;
    }
    bool ok = hex.size() == 256;
    // Stops at the first bad digit, but the words up to there are already in img, so img counts
    // only when true is returned.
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

}  // namespace pagerid
