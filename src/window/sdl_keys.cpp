#include "window/sdl_keys.hpp"

#include <string>

#include "keys/keymap.hpp"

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

// The character a Ctrl or Alt combination is made of. The layout's own
// character when it is ASCII; on a layout whose keys give other letters
// (Cyrillic, say) the key in the same place on a US keyboard, as the BIOS
// went by the key's position.
char base_char(SDL_Scancode sc, SDL_Keycode sym) {
    if (sym > 0 && sym < 0x80) return static_cast<char>(sym);
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return static_cast<char>('a' + (sc - SDL_SCANCODE_A));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return static_cast<char>('1' + (sc - SDL_SCANCODE_1));
    switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_MINUS: return '-';
    case SDL_SCANCODE_EQUALS: return '=';
    case SDL_SCANCODE_LEFTBRACKET: return '[';
    case SDL_SCANCODE_BACKSLASH: return '\\';
    case SDL_SCANCODE_RIGHTBRACKET: return ']';
    default: return 0;
    }
}

// Ctrl with a character key: the control byte the BIOS gives, 0 for none.
std::uint8_t control_byte(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 1);
    switch (c) {
    case '[': return 0x1B;
    case '\\': return 0x1C;
    case ']': return 0x1D;
    case '6': return 0x1E;
    case '-': return 0x1F;
    default: return 0;
    }
}

// Alt with a character key.
std::vector<std::uint8_t> alt_bytes(char c) {
    if (c >= 'a' && c <= 'z') return named(std::string("ALT-") + static_cast<char>(c - 'a' + 'A'));
    if (c >= '0' && c <= '9') return named(std::string("ALT-") + c);
    if (c == '-') return {0, 0x82};
    if (c == '=') return {0, 0x83};
    return {};
}

// The code points of a UTF-8 string; a broken sequence ends it.
std::vector<char32_t> code_points(const char* utf8) {
    std::vector<char32_t> out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(utf8); *p;) {
        const unsigned char b = *p;
        int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (more < 0) break;
        char32_t cp = more == 0 ? b : b & (0x3F >> more);
        ++p;
        for (; more > 0; --more, ++p) {
            if ((*p & 0xC0) != 0x80) return out;
            cp = cp << 6 | (*p & 0x3F);
        }
        out.push_back(cp);
    }
    return out;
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
        if (!alt) k.bytes = ctrl ? std::vector<std::uint8_t>{0x0A} : named("ENTER");
        return k;
    case SDLK_ESCAPE:
        if (!ctrl && !alt) k.bytes = named("ESC");
        return k;
    case SDLK_BACKSPACE:
        if (!alt) k.bytes = ctrl ? std::vector<std::uint8_t>{0x7F} : named("BKSP");
        return k;
    case SDLK_TAB:
        if (!ctrl && !alt) k.bytes = shift ? std::vector<std::uint8_t>{0, 0x0F} : named("TAB");
        return k;
    default: break;
    }
    const char c = base_char(sc, sym);
    if (ctrl && !alt) {
        if (const std::uint8_t b = control_byte(c)) k.bytes = {b};
    } else if (alt && !ctrl) {
        k.bytes = alt_bytes(c);
        k.altgr = (mod & KMOD_RALT) != 0;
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

std::optional<std::vector<std::uint8_t>> translate_altgr_text(const char* utf8, SDL_Keycode sym,
                                                             bool shift) {
    const auto cps = code_points(utf8);
    if (cps.size() == 1) {
        const char32_t cp = cps[0];
        const bool letter = sym >= SDLK_a && sym <= SDLK_z;
        if (cp == char32_t(sym) || (letter && cp == char32_t(sym - SDLK_a + 'A'))) return std::nullopt;
        // With Shift, a plain Alt brings the key's shifted character (a '!'
        // for the 1): AltGr with Shift only counts beyond ASCII.
        if (shift && cp >= 0x20 && cp < 0x7F) return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    for (char32_t cp : cps)
        if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) out.push_back(static_cast<std::uint8_t>(cp));
    return out;
}

sdl_keyboard::result sdl_keyboard::key_down(const SDL_Keysym& ks) {
    result r;
    r.keys = settle();
    const key_press k = translate_key(ks.scancode, ks.sym, ks.mod);
    swallow_text_ = k.swallow_text;
    r.toggle_fullscreen = k.toggle_fullscreen;
    if (k.altgr)
        held_ = held_key{k.bytes, ks.sym, (ks.mod & KMOD_SHIFT) != 0};
    else if (!k.bytes.empty())
        r.keys.push_back(k.bytes);
    return r;
}

std::vector<dos_key> sdl_keyboard::text_input(const char* utf8) {
    std::vector<dos_key> out;
    if (held_) {
        const auto typed = translate_altgr_text(utf8, held_->sym, held_->shift);
        if (typed) {
            for (std::uint8_t b : *typed) out.push_back({b});
        } else if (!held_->bytes.empty()) {
            out.push_back(held_->bytes);
        }
        held_.reset();
        return out;
    }
    if (swallow_text_) return out;
    for (std::uint8_t b : translate_text(utf8)) out.push_back({b});
    return out;
}

std::vector<dos_key> sdl_keyboard::settle() {
    std::vector<dos_key> out;
    if (held_ && !held_->bytes.empty()) out.push_back(held_->bytes);
    held_.reset();
    return out;
}

}  // namespace pagerid
