// The journal's rows, written and read in one place: one CSV line (RFC
// 4180) per read and write, so that which addresses went into which pager,
// and what every pager held before it was written, can be found again.
#pragma once
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_io.hpp"
#include "settings/record.hpp"

namespace pagerid {

class journal_file;

struct journal_entry {
    std::string time;       // local time, ISO 8601 with its UTC offset
    std::string operation;  // "read", "write", "before" (what a pager held before a write)
    std::string outcome;    // "read ok", "software version error", "blank pager",
                            // "no pager", "marker error", "write ok", "write fail",
                            // "refused", "link error" (the writer's port failed)
    std::string detail;     // what failed or why it was refused; may be empty
    wire_pace pace;
    // The settings the pager holds, decoded from the image written or read;
    // none when the row has no pager's settings to show (a rejected image,
    // a refusal, a failed link): its columns stay empty.
    std::optional<settings_record> held;
    std::optional<eeprom_image> image;  // the image read, or the image written
};

// The settings an image gives: form's values where the image has none of
// its own, every address slot as its words hold it (an address below 256
// too, an empty slot as 0 and off), the slogan lines from their words.
settings_record held_settings(const settings_record& form, const eeprom_image& img);

// A text column's value as the journal keeps it: control bytes and
// backslashes escaped visibly (\x1B, \\), and a value that a spreadsheet
// would take for a formula (one starting with =, +, -, @, TAB or CR) led by
// an apostrophe. CSV quoting comes on top.
std::string journal_text(const std::string& v);

// The first line of a new journal: the columns' names.
std::string journal_header();
// One line, ending in CR LF as RFC 4180 has it.
std::string journal_row(const journal_entry& e);
// t as local time in ISO 8601: 2026-12-24T10:21:50+01:00.
std::string iso8601_local(std::time_t t);
// How a slogan's bytes show that are no printable text: escaped (\xHH, and
// \\ for a backslash), so that nothing of the line is lost or hidden, for
// the journal and the terminal; or as text for JSON, where control bytes
// stay themselves (JSON escapes them) and a byte that is no GB2312 becomes
// U+FFFD.
enum class slogan_form { escaped, text };
// A slogan line's 20 places as UTF-8: GB2312 pairs converted, the padding
// blanks dropped.
std::string slogan_text(const std::uint16_t* w, slogan_form form = slogan_form::escaped);
// The 64 words as 256 hex digits, word 0 first, each word high byte first.
std::string image_hex(const eeprom_image& img);

// A journal as it was read: the columns' names and the rows after them.
struct journal_table {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    // The value of column name in row i (0 the first row after the header);
    // empty when the row has no such column.
    std::string at(std::size_t i, const char* name) const;
};

// Reads the journal j (under the rules it is written under). False with the
// reason when it cannot be read or is no journal.
bool read_journal(journal_file& j, journal_table& out, std::string& error);

// The image of row n of a journal: 1 is the first row after the header, -1
// the last. False with the reason when there is no such row or it holds no
// image; what says which row it is ("row 3 of 5: write ok, 2026-12-24T...").
bool journal_row_image(const journal_table& t, const std::string& name, long n, eeprom_image& img,
                       std::string& what, std::string& error);

}  // namespace pagerid
