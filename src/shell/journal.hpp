// The journal of a batch: one CSV line (RFC 4180) per F2 and F3, so that
// which addresses went into which pager, and what every pager held before it
// was written, can be found again.
#pragma once
#include <ctime>
#include <optional>
#include <string>

#include "ports/port_io.hpp"
#include "settings/record.hpp"

namespace pagerid {

struct app;

struct journal_entry {
    std::string time;       // local time, ISO 8601 with its UTC offset
    std::string operation;  // "read", "write"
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

// Why the form cannot be written, naming the field and its limit
// ("ADDRESS 2 is 2097152, above 2097151"); empty when it can.
std::string refusal_detail(const settings_record& form);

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
// A slogan line's 20 places as text: GB2312 as UTF-8, the padding blanks
// dropped, bytes that are no GB2312 as \xHH.
std::string slogan_text(const std::uint16_t* w);
// The 64 words as 256 hex digits, word 0 first, each word high byte first.
std::string image_hex(const eeprom_image& img);

// Appends the entry to the run's journal, if it keeps one (now's local time
// is filled in); a journal that cannot be written is reported once and the
// run goes on.
void note_in_journal(app& a, journal_entry e);

}  // namespace pagerid
