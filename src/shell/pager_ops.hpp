// F2 and F3: read a pager into the form, write the form into a pager.
#pragma once

namespace pagerid {

struct app;

int readadd(app& a);
int writeadd(app& a);

// Shared by F3 and F6: when a value cannot be stored, shows its range
// message with the bell, waits for a key and returns true (nothing may be
// written).
bool refuse_unstorable(app& a);

}  // namespace pagerid
