// Image and settings files: what the command words read a pager's words
// from and save them to, and the image arithmetic a batch needs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "settings/record.hpp"

namespace pagerid {

// The same formats as bytes, for files that are not files by name
// (standard input and output): name is what a message calls them.
bool settings_from_bytes(const std::vector<std::uint8_t>& bytes, const std::string& name, eeprom_image& img,
                         std::string& error);  // the records' words
std::vector<std::uint8_t> settings_bytes(const settings_record& rec, const eeprom_image& img);
bool image_from_bytes(const std::vector<std::uint8_t>& bytes, const std::string& name, eeprom_image& img,
                      std::string& error);
std::vector<std::uint8_t> image_bytes(const eeprom_image& img);

// The settings of a settings file (foreign.set's format) as the form loads
// them at start, onto rec. False with the reason when it cannot be read or
// holds fewer than the 17 records of the settings.
bool load_settings_file(const std::string& path, settings_record& rec, std::string& error);
// rec as F6 saves it, words 57..63 from img.
bool save_settings_file(const std::string& path, const settings_record& rec, const eeprom_image& img,
                        std::string& error);

// A pager image file: 128 bytes, word 0 first, each word high byte first (the
// simulated pager's file, the journal's image column as bytes).
bool load_image_file(const std::string& path, eeprom_image& img, std::string& error);
bool save_image_file(const std::string& path, const eeprom_image& img, std::string& error);

// The addresses of an image written as it is, stepped as its INC MODE asks,
// as F3 steps the form's: only the address words that change are re-encoded.
void step_image_addresses(eeprom_image& img);
// The image F3 writes for rec (words 57..63 zero, as at start).
eeprom_image pager_image_of(const settings_record& rec);
// The settings a pager image holds, as the journal shows them: every address
// slot as its words hold it, the rest on the defaults where the image has
// none of its own.
settings_record settings_of_image(const eeprom_image& img);

}  // namespace pagerid
