/*
 * Turns settings files and raw images into the 64 words of a pager and back, and derives images
 * from settings. The byte functions do the converting and the path functions wrap them with file
 * access, so both give the same format and the same messages. Loading writes to the caller's image
 * or record only after the size check has passed.
 */
#include "session/pager_files.hpp"

#include <vector>

#include "files/files.hpp"
#include "files/save_file.hpp"
#include "session/journal.hpp"
#include "settings/codec.hpp"
#include "settings/settings_file.hpp"

namespace pagerid {

bool settings_from_bytes(const std::vector<std::uint8_t>& bytes, const std::string& name, eeprom_image& img,
                         std::string& error) {
    const auto records = parse_settings_file(bytes);
    if (!records) {
        error = name + " is no settings file: " + std::to_string(bytes.size()) +
                " bytes, fewer than the 17 records (68 bytes) of the settings";
        return false;
    }
    // The words after the last record become 0, whatever the caller's image held.
    img = {};
    for (std::size_t k = 0; k < records->size(); ++k) img[k] = (*records)[k] & 0xFFFF;
    return true;
}

// Encodes onto a copy of img, so that the words the settings do not cover reach the file as img
// has them.
std::vector<std::uint8_t> settings_bytes(const settings_record& rec, const eeprom_image& img) {
    eeprom_image out = img;
    encode_image(rec, out, encoding::file);
    return settings_file_bytes(out);
}

bool image_from_bytes(const std::vector<std::uint8_t>& bytes, const std::string& name, eeprom_image& img,
                      std::string& error) {
    if (bytes.size() != 128) {
        // load_image_file stops reading at 129 bytes, so the true size of a longer file is not
        // known here and the message says only "more".
        error = name + " is no pager image: an image is 128 bytes (64 words), this file has " +
                (bytes.size() > 128 ? std::string("more") : std::to_string(bytes.size()));
        return false;
    }
    // High byte first: bytes 0x5A, 0xA5 become the word 0x5AA5.
    for (std::size_t k = 0; k < 64; ++k) img[k] = std::uint32_t(bytes[2 * k]) << 8 | bytes[2 * k + 1];
    return true;
}

std::vector<std::uint8_t> image_bytes(const eeprom_image& img) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : img) {
        // Only the low 16 bits of w are stored; the cast drops what lies above them.
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        bytes.push_back(static_cast<std::uint8_t>(w));
    }
    return bytes;
}

bool load_settings_file(const std::string& path, settings_record& rec, std::string& error) {
    std::vector<std::uint8_t> bytes;
    file_error err;
    if (!read_file_head(path, settings_file_max_bytes, bytes, err)) {
        error = "cannot read the settings file " + path + ": " + err.text;
        return false;
    }
    eeprom_image img{};
    if (!settings_from_bytes(bytes, path, img, error)) return false;
    // Decoded onto rec as the caller filled it; a failure above leaves rec as it was.
    decode_image(img, rec, decoding::settings_file);
    return true;
}

bool save_settings_file(const std::string& path, const settings_record& rec, const eeprom_image& img,
                        std::string& error) {
    file_error err;
    if (save_file(path, settings_bytes(rec, img), err)) return true;
    error = "cannot save the settings file " + path + ": " + err.text;
    return false;
}

bool load_image_file(const std::string& path, eeprom_image& img, std::string& error) {
    std::vector<std::uint8_t> bytes;
    file_error err;
    // One byte more than an image holds, so that a file too long is told from a whole one without
    // being read to its end.
    if (!read_file_head(path, 129, bytes, err)) {
        error = "cannot read the image " + path + ": " + err.text;
        return false;
    }
    return image_from_bytes(bytes, path, img, error);
}

bool save_image_file(const std::string& path, const eeprom_image& img, std::string& error) {
    file_error err;
    if (save_file(path, image_bytes(img), err)) return true;
    error = "cannot save the image " + path + ": " + err.text;
    return false;
}

// Steps the addresses in decoded form, encodes the result into a scratch copy and takes over only
// the word pairs of slots whose address changed. Copying the whole scratch image back could alter
// other words that the encoder would write differently from how they stood.
void step_image_addresses(eeprom_image& img) {
    settings_record rec;
    decode_image(img, rec, decoding::settings_file);
    const settings_record before = rec;
    step_addresses(rec);
    eeprom_image fresh = img;
    encode_image(rec, fresh, encoding::pager);
    for (std::size_t k = 0; k < 4; ++k) {
        if (rec.address[k] == before.address[k]) continue;
        // Slot k lies in words 2k and 2k + 1, so slot 2 is words 4 and 5; both are replaced
        // together, since the address runs across them.
        img[2 * k] = fresh[2 * k];
        img[2 * k + 1] = fresh[2 * k + 1];
    }
}

eeprom_image pager_image_of(const settings_record& rec) {
    eeprom_image img{};
    encode_image(rec, img, encoding::pager);
    return img;
}

settings_record settings_of_image(const eeprom_image& img) { return held_settings(settings_record{}, img); }

}  // namespace pagerid
