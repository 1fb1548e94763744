// SDL keyboard events turned into the bytes DOS getch returns. Named keys go
// through keymap's table; printable characters come from text input.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

namespace pagerid {

struct key_press {
    std::vector<std::uint8_t> bytes;  // empty: nothing for getch (or text input brings it)
    bool toggle_fullscreen = false;
    // Ctrl or Alt is held: the text SDL may send for this key is not a
    // character the user typed.
    bool swallow_text = false;
};

key_press translate_key(SDL_Scancode sc, SDL_Keycode sym, std::uint16_t mod);
// The ASCII printable characters of one text input event; others are dropped.
std::vector<std::uint8_t> translate_text(const char* utf8);

}  // namespace pagerid
