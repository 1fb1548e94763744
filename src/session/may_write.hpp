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
    // A refusal that --force may override: the read checks, never a range.
    bool forcible() const { return why == refusal::version || why == refusal::marker; }
};

// Settings that cannot be stored: an address above 2097151 (the pager's 21
// bits; on or off alike) or a password above 9999 (it would lose a digit).
write_verdict may_store(const settings_record& rec);

// An image about to be written: every address slot as its words hold it
// within 2097151, and for an image taken as it is the read checks, unless
// forced.
write_verdict may_write(const eeprom_image& img, image_origin origin, bool force = false);

}  // namespace pagerid
