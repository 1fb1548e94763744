// Showing field values, the help line and cycling values with the space bar.
#pragma once

namespace pagerid {

struct form_state;
struct settings_record;

// What a choice field (4, 5, 6, 8, 9, 10, 12) shows for its value in r, as
// the box shows it, blanks and all; null for a value the field has no text
// for (its box stays blank) and for the other fields.
const char* choice_text(const settings_record& r, int field);

void display_value(form_state& f, int flag);
void chgspf(form_state& f);
void helpbar(form_state& f);
// cur = 0..13 through display_value, cur restored after.
void display_all(form_state& f);

}  // namespace pagerid
