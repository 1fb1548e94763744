// Showing field values, the help line and cycling values with the space bar.
#pragma once
#include "settings/choices.hpp"

namespace pagerid {

struct form_state;
struct settings_record;

void display_value(form_state& f, int flag);
void chgspf(form_state& f);
void helpbar(form_state& f);
// cur = 0..13 through display_value, cur restored after.
void display_all(form_state& f);

}  // namespace pagerid
