#include "settings/codec.hpp"

namespace pagerid {

namespace {

// Every element carries a 16-bit pager word; whatever arithmetic produced a
// value, only its low half may reach the image.
std::uint32_t w16(std::uint32_t v) { return v & 0xFFFFu; }

std::uint32_t word(const eeprom_image& img, std::size_t k) { return img[k] & 0xFFFFu; }

std::uint32_t baud_code(std::uint16_t baudrate) {
    switch (baudrate) {
        case 0: return 0x20;  // 512 bps
        case 1: return 0x30;  // 1200 bps
        case 2: return 0x10;  // 2400 bps
        default: return 0x00;
    }
}

// Four BCD digits; a fifth digit and above are dropped.
std::uint32_t to_bcd(std::uint32_t v) {
    return ((v / 1000 % 10) << 12) + ((v / 100 % 10) << 8) + ((v / 10 % 10) << 4) + (v % 10);
}

// Nibbles are taken as they are, 10..15 included.
std::uint32_t from_bcd(std::uint32_t w) {
    return ((w & 0xF000) >> 12) * 1000 + ((w & 0x0F00) >> 8) * 100 + ((w & 0x00F0) >> 4) * 10 +
           (w & 0x000F);
}

}  // namespace

void encode_image(const settings_record& rec, eeprom_image& img, encoding how) {
    for (std::size_t k = 0; k < 32; ++k) img[k] = 0;

    // Addresses up to 7 do not exist on the air: the slot stays empty.
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint32_t addr = rec.address[k];
        if (addr > 7) {
            img[2 * k] = w16((addr >> 8) + 0x8000);
            img[2 * k + 1] = w16((addr & 0xFF) << 8);
        }
    }

    img[8] = image_marker;
    img[9] = baud_code(rec.baudrate) + (rec.polarity == 0 ? 0x8000u : 0u);
    img[11] = w16(to_bcd(rec.password));

    std::uint32_t w10 = 0;
    switch (rec.antemode) {
        case 0: w10 = 0x200; break;
        case 1: w10 = 0x400; break;
        case 2: w10 = 0x800; break;
        default: break;
    }
    if (rec.callmode == 0) w10 += 0x8000;
    if (rec.datemode == 0) w10 += 0x80;
    w10 += rec.language;
    if (how == encoding::file) {
        // Only the file keeps the alert time; the pager never gets these bits.
        switch (rec.alerttime) {
            case 0: w10 += 0x1000; break;
            case 1: w10 += 0x2000; break;
            case 2: w10 += 0x4000; break;
            default: break;
        }
    }
    img[10] = w16(w10);

    std::uint32_t w12 = 0;
    if (rec.handmode != 0) w12 += 0x200;
    if (rec.selfmode != 0) w12 += 0x100;
    w12 += w16(std::uint32_t(rec.incmode) << 14);
    img[12] = w16(w12);

    // The enable flag only takes bit 15 away; the address itself stays.
    for (int k = 0; k < 4; ++k)
        if (rec.flag(k) == 0) img[std::size_t(2 * k)] &= 0x7FFF;

    for (int n = 0; n < 4; ++n) {
        const std::uint16_t* line = rec.welcome(n);
        for (std::size_t i = 0; i < 10; ++i)
            img[17 + std::size_t(n) * 10 + i] =
                w16((std::uint32_t(line[2 * i]) << 8) + line[2 * i + 1]);
    }
}

void decode_image(const eeprom_image& img, settings_record& rec, decoding how) {
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint32_t hi = word(img, 2 * k), lo = word(img, 2 * k + 1);
        // A pager slot that is off, or holds an address below 256, leaves the
        // form's address as it is.
        if (how == decoding::settings_file || hi > 0x8000)
            rec.address[k] = ((hi & 0x7FFF) << 8) + (lo >> 8);
        rec.flag(int(k)) = (hi & 0x8000) ? 1 : 0;
    }

    const std::uint32_t w9 = word(img, 9), w10 = word(img, 10), w12 = word(img, 12);
    switch (w9 & 0x30) {
        case 0x20: rec.baudrate = 0; break;
        case 0x10: rec.baudrate = 2; break;
        case 0x30: rec.baudrate = 1; break;
        default: break;  // no rate: keep what the form has
    }
    rec.polarity = (w9 & 0x8000) ? 0 : 1;

    rec.password = from_bcd(word(img, 11));

    // The highest of the three bits decides.
    if (w10 & 0x200) rec.antemode = 0;
    if (w10 & 0x400) rec.antemode = 1;
    if (w10 & 0x800) rec.antemode = 2;
    rec.callmode = (w10 & 0x8000) ? 0 : 1;
    rec.datemode = (w10 & 0x80) ? 0 : 1;
    rec.language = static_cast<std::uint16_t>(w10 & 0x000F);

    rec.handmode = (w12 & 0x200) ? 1 : 0;
    rec.selfmode = (w12 & 0x100) ? 1 : 0;
    rec.incmode = static_cast<std::uint16_t>(w12 >> 14);

    if (how == decoding::pager_read) {
        for (int n = 0; n < 4; ++n) {
            std::uint16_t* line = rec.welcome(n);
            for (std::size_t i = 0; i < 10; ++i) {
                const std::uint32_t w = word(img, 17 + std::size_t(n) * 10 + i);
                line[2 * i] = static_cast<std::uint16_t>(w >> 8);
                line[2 * i + 1] = static_cast<std::uint16_t>(w & 0xFF);
            }
        }
    }
}

image_check check_read_image(const eeprom_image& img) {
    // An image without a language predates this software.
    if ((word(img, 10) & 0x000F) == 0) return image_check::version_error;
    if (word(img, 8) != image_marker) return image_check::marker_error;
    return image_check::ok;
}

// Address 2 stays inside its aligned block of eight.
void step_addresses(settings_record& rec) {
    if (rec.incmode == 1) {
        rec.address[0] += 1;
        if (rec.address[1] > 7) {
            rec.address[1] += 1;
            if ((rec.address[1] & 7) == 0) rec.address[1] -= 8;
        }
    } else if (rec.incmode == 2) {
        rec.address[0] += 1;
    }
}

storable check_storable(const settings_record& rec) {
    for (std::uint32_t addr : rec.address)
        if (addr > max_address) return storable::address_too_big;
    if (rec.password > 9999) return storable::password_too_big;
    return storable::ok;
}

}  // namespace pagerid
