// The slogan loader over a buffered file reader: the same bytes as
// read_advert(next_byte, rec), but the dropped tail of a long line is passed
// in one search, so a line of any length costs what its first bytes cost.
#pragma once

namespace pagerid {

class byte_reader;
struct settings_record;

void read_advert(byte_reader& in, settings_record& rec);

}  // namespace pagerid
