// The message area under the form, (8, 323)-(431, 448), and the progress area
// below it: cleared by putting back the empty copies taken when the form was
// drawn. Messages start at y = 370.
#pragma once
#include "form/form_state.hpp"

namespace pagerid {

constexpr int message_y = 370;

void clear_message_area(form_state& f);
void clear_progress_area(form_state& f);
// Both, as after a pager operation.
void clear_work_areas(form_state& f);

// Clears the area and draws text at (x, message_y).
void show_message(form_state& f, int x, int color, const char* text);

// A refusal: the message in light green at (50, message_y), the bell, one
// byte of the keyboard (of an extended key only its 0, so the scan code comes
// to the command loop next), then the area cleared again.
void refuse_with_bell(form_state& f, const char* text);
// The same with a second line under the first.
void refuse_with_bell(form_state& f, const char* text, const char* second);

}  // namespace pagerid
