// The main screen on a machine with a writer, the event log kept, and the
// checks the form tests share: texts drawn, bells, frames, glyph cells.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "form/fields.hpp"
#include "support/rig.hpp"

namespace pagerid::test {

struct text_event {
    int x = 0, y = 0, color = 0;
    std::string bytes;
    bool operator==(const text_event&) const = default;
};

class form_run {
public:
    form_run();

    // The whole command loop on these keys (plus any queued before).
    int run(std::string_view keys);
    // Only the form, for calling the form's operations directly.
    void draw_screen();

    std::vector<std::string> lines() const;
    // Texts drawn from log line `from` on.
    std::vector<text_event> texts(std::size_t from = 0) const;
    int bells(std::size_t from = 0) const;
    std::size_t mark() const { return lines().size(); }

    scoped_tempdir dir;
    rig r;
    std::string log_path;
    int code = -1;
};

// The log line written last before each bell.
std::vector<std::string> lines_before_bells(const form_run& f);

enum class look { raised, sunken };
// The four edges and corners of field i's box as `l` draws them.
bool frame_is(const framebuffer& g, int field, look l);

// The 8 x 8 cell at (x, y) holds exactly glyph ch in colour ink on colour paper.
bool cell_shows(const framebuffer& g, int x, int y, char ch, int ink, int paper);
// Every pixel of the rectangle has colour c.
bool all_colour(const framebuffer& g, int x1, int y1, int x2, int y2, int c);

// The fields that can have the focus.
inline constexpr int focus_fields[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};

}  // namespace pagerid::test
