// What each choice field shows for its value, as the form's box shows it.
#pragma once
#include <string>

namespace pagerid {

struct settings_record;

// The text of choice field 4, 5, 6, 8, 9, 10 or 12 for its value in r,
// blanks and all; null for a value the field has no text for (its box stays
// blank) and for the other fields.
const char* choice_text(const settings_record& r, int field);
// The same without its blanks, as a name ("2400bps"); empty for none.
std::string choice_label(const settings_record& r, int field);

}  // namespace pagerid
