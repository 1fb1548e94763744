// The one rule on what may be written into a pager, asked by every path
// that writes: the form, a settings file, an image file, a journal row, and
// each stepped pager of a batch.
#pragma once
#include <string>

#include "settings/record.hpp"

namespace pagerid {

// Where the image to be written comes from. One encoded from settings (the
// form, a settings file) is the form's own: only the values that cannot be
// stored refuse it. One taken as it is (an image file, a journal row) must
// also pass the checks a read of it would (menu language, marker), unless
// the user forces it.
enum class image_origin { settings, as_is };

enum class refusal { none, address_range, password_range, version, marker };

struct write_verdict {
    refusal why = refusal::none;
    // For the user and the journal: "ADDRESS 2 is 2097152, above 2097151".
    std::string detail;
    bool allowed() const { return why == refusal::none; }
    // A refusal that --force overrides.
    bool forcible() const { return why != refusal::none && why != refusal::password_range; }
};

// Settings that cannot be stored: an address above 2097151 (the pager's 21
// bits; on or off alike) or a password above 9999 (it would lose a digit).
write_verdict may_store(const settings_record& rec);

// An image about to be written. One taken as it is must pass the read
// checks, then, as one encoded from settings, hold every address slot
// within 2097151 (on or off alike, as the form refuses it). A forced image
// taken as it is is written as it stands: the user asked for exactly those
// words.
write_verdict may_write(const eeprom_image& img, image_origin origin, bool force = false);

}  // namespace pagerid
