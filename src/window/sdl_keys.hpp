// SDL keyboard events turned into the bytes DOS getch returns. Named keys go
// through keymap's table; printable characters come from text input.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace pagerid {

struct key_press {
    std::vector<std::uint8_t> bytes;  // empty: nothing for getch (or text input brings it)
    bool toggle_fullscreen = false;
    // Ctrl or Alt is held: the text SDL may send for this key is not a
    // character the user typed (but see altgr).
    bool swallow_text = false;
    // Right Alt without Ctrl: on a layout where that key is AltGr, the text
    // that follows is the character typed and stands instead of bytes
    // (translate_altgr_text decides).
    bool altgr = false;
};

key_press translate_key(SDL_Scancode sc, SDL_Keycode sym, std::uint16_t mod);
// The ASCII printable characters of one text input event; others are dropped.
std::vector<std::uint8_t> translate_text(const char* utf8);
// The text that came with a right-Alt key (sym, Shift held or not). Nothing
// when it is the key's own character, as right Alt gives on a layout where it
// is a plain Alt: the key's Alt bytes stand. Otherwise the AltGr character
// typed: one byte up to U+00FF (Latin-1, as a code page holds it), none for a
// character beyond, which no DOS keyboard could type.
std::optional<std::vector<std::uint8_t>> translate_altgr_text(const char* utf8, SDL_Keycode sym,
                                                             bool shift);

// One key as the BIOS buffer holds it: a byte, or 0 and a scan code.
using dos_key = std::vector<std::uint8_t>;

// The keyboard's events in their order, turned into keys. An AltGr key is
// decided by the text that follows it in the same batch of events.
class sdl_keyboard {
public:
    struct result {
        std::vector<dos_key> keys;
        bool toggle_fullscreen = false;
    };
    result key_down(const SDL_Keysym& k);
    std::vector<dos_key> text_input(const char* utf8);
    // The end of a batch of events: an AltGr key that brought no text of its
    // own gives its Alt bytes.
    std::vector<dos_key> settle();

private:
    bool swallow_text_ = false;
    struct held_key {
        std::vector<std::uint8_t> bytes;
        SDL_Keycode sym;
        bool shift;
    };
    std::optional<held_key> held_;
};

}  // namespace pagerid
