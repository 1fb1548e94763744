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
    std::string outcome;    // "read ok", "software version error", "no pager",
                            // "write ok", "write fail", "refused",
                            // "link error" (the writer's port failed)
    std::string detail;     // what failed or why it was refused; may be empty
    wire_pace pace;
    settings_record rec;                // the form's settings as the row stands for them
    std::optional<eeprom_image> image;  // the image read, or the image written
};

// The first line of a new journal: the columns' names.
std::string journal_header();
// One line, ending in CR LF as RFC 4180 has it.
std::string journal_row(const journal_entry& e);
// t as local time in ISO 8601: 2026-12-24T10:21:50+01:00.
std::string iso8601_local(std::time_t t);
// The 64 words as 256 hex digits, word 0 first, each word high byte first.
std::string image_hex(const eeprom_image& img);

// Appends the entry to the run's journal, if it keeps one (now's local time
// is filled in); a journal that cannot be written is reported once and the
// run goes on.
void note_in_journal(app& a, journal_entry e);

}  // namespace pagerid
