// The slogan file: up to four lines of up to 20 bytes into welcome1..welcome4.
#pragma once
#include <functional>
#include <string_view>

namespace pagerid {

struct settings_record;
struct app;

// next_byte returns the next byte 0..255 of the file, or -1 at its end.
void read_advert(const std::function<int()>& next_byte, settings_record& rec);
void read_advert(std::string_view file_bytes, settings_record& rec);
// Reads a.files.fp_txt from its start.
void read_advert(app& a);

}  // namespace pagerid
