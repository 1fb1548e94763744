// The rules between the settings record and the EEPROM image.
#pragma once
#include "settings/record.hpp"

namespace pagerid {

// The two encoders differ in the alert-time bits, which only the file has.
enum class encoding { pager, file };
// The two decoders differ in their address rule and in the slogan lines.
enum class decoding { pager_read, settings_file };

// Overwrites words 0..56 of img; words 57..63 are left alone.
void encode_image(const settings_record& rec, eeprom_image& img, encoding how);
// Sets the members the decoding names; the others keep their values.
void decode_image(const eeprom_image& img, settings_record& rec, decoding how);

// The checks a freshly read image must pass before it is decoded.
enum class image_check { ok, version_error, marker_error };
image_check check_read_image(const eeprom_image& img);

// Values no pager can hold: an address above the pager's 21 bits
// (max_address; the words would carry up to 8388607, but the pager cannot
// use it) or a password over 9999, whose four BCD digits would lose one.
enum class storable { ok, address_too_big, password_too_big };
storable check_storable(const settings_record& rec);

// Batch programming: after a good write the next pager gets the next
// address, as incmode asks.
void step_addresses(settings_record& rec);

// The highest pager address: 21 bits.
constexpr std::uint32_t max_address = 2097151;
constexpr std::uint16_t image_marker = 0x5AA5;

}  // namespace pagerid
