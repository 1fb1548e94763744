#include "session/pager_files.hpp"

#include <vector>

#include "files/files.hpp"
#include "files/save_file.hpp"
#include "session/journal.hpp"
#include "settings/codec.hpp"
#include "settings/settings_file.hpp"

namespace pagerid {

bool load_settings_file(const std::string& path, settings_record& rec, std::string& error) {
    std::vector<std::uint8_t> bytes;
    file_error err;
    if (!read_file_head(path, settings_file_max_bytes, bytes, err)) {
        error = "cannot read the settings file " + path + ": " + err.text;
        return false;
    }
    const auto records = parse_settings_file(bytes);
    if (!records) {
        error = path + " is no settings file: " + std::to_string(bytes.size()) +
                " bytes, fewer than the 17 records (68 bytes) of the settings";
        return false;
    }
    eeprom_image img{};
    for (std::size_t k = 0; k < records->size(); ++k) img[k] = (*records)[k] & 0xFFFF;
    decode_image(img, rec, decoding::settings_file);
    return true;
}

bool save_settings_file(const std::string& path, const settings_record& rec, const eeprom_image& img,
                        std::string& error) {
    eeprom_image out = img;
    encode_image(rec, out, encoding::file);
    file_error err;
    if (save_file(path, settings_file_bytes(out), err)) return true;
    error = "cannot save the settings file " + path + ": " + err.text;
    return false;
}

bool load_image_file(const std::string& path, eeprom_image& img, std::string& error) {
    std::vector<std::uint8_t> bytes;
    file_error err;
    if (!read_file_head(path, 129, bytes, err)) {
        error = "cannot read the image " + path + ": " + err.text;
        return false;
    }
    if (bytes.size() != 128) {
        error = path + " is no pager image: an image is 128 bytes (64 words), this file has " +
                (bytes.size() > 128 ? std::string("more") : std::to_string(bytes.size()));
        return false;
    }
    for (std::size_t k = 0; k < 64; ++k) img[k] = std::uint32_t(bytes[2 * k]) << 8 | bytes[2 * k + 1];
    return true;
}

bool save_image_file(const std::string& path, const eeprom_image& img, std::string& error) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : img) {
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        bytes.push_back(static_cast<std::uint8_t>(w));
    }
    file_error err;
    if (save_file(path, bytes, err)) return true;
    error = "cannot save the image " + path + ": " + err.text;
    return false;
}

void step_image_addresses(eeprom_image& img) {
    settings_record rec;
    decode_image(img, rec, decoding::settings_file);
    const settings_record before = rec;
    step_addresses(rec);
    eeprom_image fresh = img;
    encode_image(rec, fresh, encoding::pager);
    for (std::size_t k = 0; k < 4; ++k) {
        if (rec.address[k] == before.address[k]) continue;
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
