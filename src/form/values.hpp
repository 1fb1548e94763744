// Showing field values, the help line and cycling values with the space bar.
#pragma once

namespace pagerid {

struct app;

void display_value(app& a, int flag);
void chgspf(app& a);
void helpbar(app& a);
// cur = 0..13 through display_value, cur restored after.
void display_all(app& a);

}  // namespace pagerid
