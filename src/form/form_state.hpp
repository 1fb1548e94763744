// What the form works on: the screen and console it draws on and reads, the
// record it edits, the focused field and the screen regions saved when the
// form was drawn.
#pragma once
#include <cstdint>

#include "draw/text.hpp"
#include "screen/console.hpp"
#include "screen/framebuffer.hpp"
#include "settings/record.hpp"

namespace pagerid {

// What every command handler returns: the key has been dealt with.
constexpr int key_handled = 2;

// The focused field and the numeric-entry position.
struct field_index {
    std::uint16_t cur = 0;  // 0..13: 8 x column + row; 7 is no field, 13 the slogan lines
    std::uint16_t cur_old = 0;  // where the focus marker was drawn last
    std::uint16_t cur_temp = 0;
    unsigned cur_x = 0, cur_y = 0;
};

// The three saved screen regions, taken once when the form is drawn.
struct screen_regions {
    int bkcolor = 0;
    image size1;  // blank value-box interior, 106 x 16
    image size;   // empty message area (8, 323)-(431, 448)
    image size2;  // empty progress area (5, 450)-(437, 476)
    bool taken = false;
};

struct form_state {
    form_state(framebuffer& screen, console& keys, const file_ptr* font, event_log* log,
               settings_record& record)
        : g(screen), con(keys), pen{screen, font, log}, rec(record) {}

    framebuffer& g;
    console& con;
    text_pen pen;
    settings_record& rec;
    field_index fld;
    screen_regions reg;
};

}  // namespace pagerid
