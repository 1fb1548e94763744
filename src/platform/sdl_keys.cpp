#include "platform/sdl_keys.hpp"

#include <string>

#include "platform/keymap.hpp"

namespace pagerid {

namespace {

const char* grey_key_name(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_UP: return "UP";
    case SDLK_DOWN: return "DOWN";
    case SDLK_LEFT: return "LEFT";
    case SDLK_RIGHT: return "RIGHT";
    case SDLK_HOME: return "HOME";
    case SDLK_END: return "END";
    case SDLK_PAGEUP: return "PGUP";
    case SDLK_PAGEDOWN: return "PGDN";
    case SDLK_INSERT: return "INS";
    case SDLK_DELETE: return "DEL";
    default: return nullptr;
    }
}

// The keypad's cursor meaning, used while NumLock (or Shift against it) does
// not make it type digits.
const char* keypad_key_name(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_KP_8: return "UP";
    case SDL_SCANCODE_KP_2: return "DOWN";
    case SDL_SCANCODE_KP_4: return "LEFT";
    case SDL_SCANCODE_KP_6: return "RIGHT";
    case SDL_SCANCODE_KP_7: return "HOME";
    case SDL_SCANCODE_KP_1: return "END";
    case SDL_SCANCODE_KP_9: return "PGUP";
    case SDL_SCANCODE_KP_3: return "PGDN";
    case SDL_SCANCODE_KP_0: return "INS";
    case SDL_SCANCODE_KP_PERIOD: return "DEL";
    case SDL_SCANCODE_KP_5: return "PAD5";
    default: return nullptr;
    }
}

std::vector<std::uint8_t> named(const std::string& name) {
    auto b = named_key_bytes(name);
    return b ? *b : std::vector<std::uint8_t>{};  // unknown to getch: dropped
}

}  // namespace

key_press translate_key(SDL_Scancode sc, SDL_Keycode sym, std::uint16_t mod) {
    const bool shift = (mod & KMOD_SHIFT) != 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    const bool alt = (mod & KMOD_ALT) != 0;
    const bool numlock = (mod & KMOD_NUM) != 0;
    key_press k;
    k.swallow_text = ctrl || alt;

    if (sym >= SDLK_F1 && sym <= SDLK_F12) {
        std::string f = "F";
        f += std::to_string(sym - SDLK_F1 + 1);
        if (sym == SDLK_F11 && !ctrl && !alt) k.toggle_fullscreen = true;
        // The BIOS gives Alt precedence over Ctrl over Shift.
        k.bytes = named(alt ? "ALT-" + f : ctrl ? "CTRL-" + f : shift ? "SHIFT-" + f : f);
        return k;
    }
    if (const char* g = grey_key_name(sym)) {
        // Shift leaves a cursor key as it is; Alt with a grey key, and the
        // Ctrl combinations the table lacks, are enhanced keys getch drops.
        if (!alt) k.bytes = named(ctrl ? std::string("CTRL-") + g : g);
        return k;
    }
    if (const char* p = keypad_key_name(sc)) {
        if (numlock != shift) return k;  // a digit or '.', from text input
        if (!alt) k.bytes = named(ctrl ? std::string("CTRL-") + p : p);
        return k;
    }
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        if (!ctrl && !alt) k.bytes = named("ENTER");
        return k;
    case SDLK_ESCAPE:
        if (!ctrl && !alt) k.bytes = named("ESC");
        return k;
    case SDLK_BACKSPACE:
        if (!ctrl && !alt) k.bytes = named("BKSP");
        return k;
    case SDLK_TAB:
        if (!ctrl && !alt && !shift) k.bytes = named("TAB");
        return k;
    default: break;
    }
    if (alt && !ctrl) {
        if (sym >= SDLK_a && sym <= SDLK_z)
            k.bytes = named(std::string("ALT-") + static_cast<char>('A' + (sym - SDLK_a)));
        else if (sym >= SDLK_0 && sym <= SDLK_9)
            k.bytes = named(std::string("ALT-") + static_cast<char>('0' + (sym - SDLK_0)));
    }
    return k;
}

std::vector<std::uint8_t> translate_text(const char* utf8) {
    std::vector<std::uint8_t> out;
    for (const char* p = utf8; *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b >= 0x20 && b < 0x7F) out.push_back(b);  // multi-byte characters are all >= 0x80
    }
    return out;
}

}  // namespace pagerid
