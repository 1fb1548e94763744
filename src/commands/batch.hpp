// A batch is a loop over the pager session: the pagers to write worked out
// and checked before the first, each one's backup read, its addresses looked
// up in the journal, its write and check, the wait for the next one (a line
// on standard input, or the writer watched until the pager is taken out and
// the next put in), and what became of them all at the end.
#pragma once
#include <string>

#include "commands/face.hpp"
#include "session/may_write.hpp"
#include "session/pager_files.hpp"
#include "settings/codec.hpp"

namespace pagerid {

// The pagers to write, worked out before any port is touched: the settings
// with the slogan lines (stepped as F3 steps the form), or an image as it is
// (its address words stepped alike).
struct write_source {
    image_origin origin = image_origin::settings;
    settings_record rec;  // settings: the pager's settings
    eeprom_image image{}; // the pager's image
    std::string what;     // the journal row it comes from
    long row = 0;         // that row's number (1 the first after the header); 0: none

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

// The source the options name, loaded and checked; a status, done when it
// can be written.
int load_source(face& f, write_source& src);
// Every pager of the batch, checked before the first is written: each may
// be stored, and no two get one address.
int check_batch(face& f, const write_source& first);
int check_own_addresses(face& f, const write_source& first);
// The pagers written one after the other; the exit status.
int run_batch(face& f, write_source& src);

}  // namespace pagerid
