// The form's life: start-up, the main screen with its command loop, shutdown.
#pragma once
#include <string>
#include <vector>

namespace pagerid {

struct app;
struct platform;
class pager_session;

// The system's main with the form: starts the session up, runs the main
// screen and shuts the session down; returns the process exit code.
int system_main(platform& pf, pager_session& s);
// The same on a state object the caller keeps (to look at it afterwards).
int run_form(app& a);

// The open slogan file into the record's slogan lines.
void load_slogan(app& a);

// Lines of text in the 8 x 8 font from (x, y) down, each wrapped at the
// blanks to at most width pixels, 10 pixels apart, none below bottom: the
// reasons a run cannot go on, where the user looks.
void show_reasons(app& a, const std::vector<std::string>& reasons, int x, int y, int width, int bottom, int color);

// The main screen.
int prcadd(app& a);
void draw_main_screen(app& a);

}  // namespace pagerid
