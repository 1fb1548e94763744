// A run of the real command loop: a fresh temporary folder to work in, the
// headless machine, a writer on the first port found and powered as start-up
// does it, the event log kept; and what the tests read off a run: texts
// drawn, bells, lines of the log, frames and glyph cells.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "form/fields.hpp"
#include "ports/port_io.hpp"
#include "support/rig.hpp"

namespace pagerid::test {

struct text_event {
    int x = 0, y = 0, color = 0;
    std::string bytes;
    bool operator==(const text_event&) const = default;
};

class session {
public:
    // No writer plugged yet: plug one, or take the first port as the
    // writer's without anything on it (for the form alone).
    session();
    // Puts writer on the first port; start-up finds it and powers it.
    void plug(parallel_port& writer);
    void claim_first_port();

    // The whole main screen with its command loop on these keys (plus any
    // queued before); the code it ends with.
    int run(std::string_view keys);
    // Only the form, for calling the form's operations directly.
    void draw_screen();

    std::vector<std::string> lines() const;
    std::string log() const;
    // Texts drawn from log line `from` on.
    std::vector<text_event> texts(std::size_t from = 0) const;
    int bells(std::size_t from = 0) const;
    // How often needle stands in the log.
    int count(std::string_view needle) const;
    std::size_t mark() const { return lines().size(); }

    scoped_tempdir dir;
    rig r;
    std::string log_path;
    int code = -1;
};

// The form alone: the first port taken as the writer's, nothing on it.
struct form_run : session {
    form_run() { claim_first_port(); }
};

// The log line written last before each bell.
std::vector<std::string> lines_before_bells(const session& f);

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
