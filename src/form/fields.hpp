// The field index and moving the focus.
#pragma once

namespace pagerid {

struct app;

int downitem(app& a);
int upitem(app& a);
int rightitem(app& a);
int tabitem(app& a);
void move_cur(app& a);
void de_cur(app& a);
void re_cur(app& a);

// The value box of field i: (left, top)-(right, bottom).
struct box {
    int l, t, r, b;
};
box field_box(int i);

}  // namespace pagerid
