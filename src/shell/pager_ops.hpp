// F2 and F3: read a pager into the form, write the form into a pager.
#pragma once
#include <functional>
#include <string>

#include "link/link.hpp"
#include "settings/codec.hpp"

namespace pagerid {

struct app;

int readadd(app& a);
int writeadd(app& a);

// Shared by F3 and F6: when a value cannot be stored, shows its range
// message with the bell, waits for a key and returns true (nothing may be
// written).
bool refuse_unstorable(app& a);

// The operations beneath F2 and F3, without the form: what readadd and
// writeadd run under their messages, and what a caller with no screen runs.

// All 64 words into a.eeprom, the checks, a.rec decoded when they pass, and
// the journal's row.
image_check read_pager(app& a, const word_done& progress = {});

struct write_progress {
    word_done word;                  // after each word written, then each word read back
    std::function<void()> checking;  // between the write and the read-back
};

struct write_outcome {
    bool ok = false;
    storable refused = storable::ok;  // not ok: the value that cannot be stored
    std::string detail;               // the journal's detail: what differed or why refused
};

// a.eeprom as it stands into the pager, read back into a.eepary, every word
// compared, and the journal's row (its settings columns from a.rec).
write_outcome write_and_check(app& a, const write_progress& p = {});
// F3's write: a.rec refused when it cannot be stored (journalled), else
// encoded into a.eeprom, written and checked; after a good write the
// addresses step as incmode asks.
write_outcome write_pager(app& a, const write_progress& p = {});

}  // namespace pagerid
