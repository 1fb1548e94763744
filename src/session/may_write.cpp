/*
 * Judges settings by their fields and a finished image by its words, and answers with a verdict: a
 * default one allows the write, another carries the reason with a text. The first fault found ends
 * the check, so a verdict names one fault even where several exist.
 */
#include "session/may_write.hpp"

#include "settings/codec.hpp"

namespace pagerid {

namespace {

write_verdict address_above(int k, std::uint32_t v) {
    return {refusal::address_range, "ADDRESS " + std::to_string(k + 1) + " is " + std::to_string(v) + ", above " +
                                        std::to_string(max_address)};
}

// The checks a read of the image would make, as F2 makes them.
write_verdict read_checks(const eeprom_image& img) {
    switch (check_read_image(img)) {
        case image_check::version_error:
            return {refusal::version,
                    "the image has no menu language (word 10 & 0x000F is 0), as a pager that reads "
                    "'software version error' has: mostly an all-zero read of an empty or badly seated writer"};
        case image_check::marker_error:
            return {refusal::marker,
                    "the image lacks the mark 0x5AA5 in word 8 that every pager's settings carry: mostly an "
                    "all-0xFFFF read of an empty writer or an erased chip"};
        case image_check::ok: break;
    }
    return {};
}

}  // namespace

write_verdict may_store(const settings_record& rec) {
    switch (check_storable(rec)) {
        case storable::ok: return {};
        case storable::address_too_big: break;
        // The password's value stays out of the journal, as it does everywhere.
        case storable::password_too_big: return {refusal::password_range, "PASSWORD is above 9999"};
    }
    // Only an address too big gets here. The scan stops at slot 3 untested: when the first three
    // fit, the fourth must be the one.
    int k = 0;
    while (k < 3 && rec.address[k] <= max_address) ++k;
    return address_above(k, rec.address[k]);
}

write_verdict may_write(const eeprom_image& img, image_origin origin, bool force) {
    // force counts only for an image taken as it is; one encoded from settings still has its slots
    // checked below.
    if (origin == image_origin::as_is && force) return {};
    if (origin == image_origin::as_is)
        if (write_verdict v = read_checks(img); !v.allowed()) return v;
    for (int k = 0; k < 4; ++k) {
        // The first word's top bit and the second's low byte are no part of the address. Words
        // 0x2000 and 0x0000 give 0x200000, 2097152, one above the limit.
        const std::uint32_t v =
            ((img[std::size_t(2 * k)] & 0x7FFF) << 8) | ((img[std::size_t(2 * k + 1)] & 0xFFFF) >> 8);
        if (v > max_address) return address_above(k, v);
    }
    return {};
}

}  // namespace pagerid
