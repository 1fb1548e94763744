// F6 and the settings file loaded when the form opens: the settings file on
// disk, and what the form shows of it.
#pragma once
#include <string>

#include "settings/record.hpp"

namespace pagerid {

struct app;

// Saves the image's file bytes to path as "w" would, safely: a regular file
// (or none) is replaced whole, anything else is left alone; false when it
// cannot, the old file untouched.
bool write_settings_file(const std::string& path, const eeprom_image& img);

int save_value(app& a);  // F6
int read_value(app& a);  // once, when the command loop starts
// The screen side of loading the file: the record decoded, every field shown.
void convert_eeprom(app& a);

}  // namespace pagerid
