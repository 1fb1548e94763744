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

struct pager_read {
    image_check check = image_check::ok;
    std::string link_failure;  // the port access that failed; then nothing was read
    std::string outcome;       // the journal's outcome of a read that got through
    bool ok() const { return link_failure.empty() && check == image_check::ok; }
};

// All 64 words into a.eeprom, the checks, a.rec decoded when they pass, and
// the journal's row. A port access that fails fails the read as a whole
// (journal: link error) and leaves a.eeprom as it was.
pager_read read_pager(app& a, const word_done& progress = {});

struct write_progress {
    word_done word;                  // after each word written, then each word read back
    std::function<void()> checking;  // between the write and the read-back
};

struct write_outcome {
    bool ok = false;
    storable refused = storable::ok;  // not ok: the value that cannot be stored
    std::string detail;               // the journal's detail: what differed or why refused
    std::string link_failure;         // the port access that failed, if one did
};

// a.eeprom as it stands into the pager, read back into a.eepary, every word
// compared, and the journal's row (its settings columns from a.rec). A port
// access that fails fails it as a whole (journal: link error).
write_outcome write_and_check(app& a, const write_progress& p = {});
// F3's write: a.rec refused when it cannot be stored (journalled), else
// encoded into a.eeprom, written and checked; after a good write the
// addresses step as incmode asks.
write_outcome write_pager(app& a, const write_progress& p = {});

}  // namespace pagerid
