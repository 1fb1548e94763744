// The field index and moving the focus.
#pragma once

namespace pagerid {

struct form_state;

int downitem(form_state& f);
int upitem(form_state& f);
int rightitem(form_state& f);
int tabitem(form_state& f);
void move_cur(form_state& f);
void de_cur(form_state& f);
void re_cur(form_state& f);

// The value box of field i: (left, top)-(right, bottom).
struct box {
    int l, t, r, b;
};
box field_box(int i);

}  // namespace pagerid
