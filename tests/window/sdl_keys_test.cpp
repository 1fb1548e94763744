/*
 * Checks how SDL key presses and text become the byte sequences that getch gives: one byte for a
 * plain character or control key, 0 and a scan code for the others. The first tests call
 * translate_key, translate_text and translate_altgr_text one at a time, from tables of input and
 * expected bytes. The last one sends presses, texts and batch ends through sdl_keyboard in order,
 * because a key's text arrives as a separate event after the press, and a right Alt press can be
 * settled only once it is known whether text follows.
 */
#include "window/sdl_keys.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

using namespace pagerid;

namespace {

using bytes = std::vector<std::uint8_t>;

// Fullscreen and altgr come last with defaults, so a row that leaves them out expects false. Rows
// are filled by position: one that sets altgr has to give fullscreen first.
struct key_case {
    const char* what;
    SDL_Scancode sc;
    SDL_Keycode sym;
    std::uint16_t mod;
    bytes want;
    bool fullscreen = false;
    bool altgr = false;  // its text input decides (right Alt)
};

// Left-hand modifiers alone; rows for the right-hand keys name KMOD_RSHIFT, KMOD_RCTRL or
// KMOD_RALT themselves. The difference matters for Alt, as the right one sets altgr when Ctrl is
// not held.
constexpr std::uint16_t none = KMOD_NONE, shift = KMOD_LSHIFT, ctrl = KMOD_LCTRL, alt = KMOD_LALT,
                        num = KMOD_NUM;

// An empty want means that the press itself gives no bytes: the character comes as text, or the
// combination has none. Function keys count up from a base for each modifier: 0x3B plain, 0x54
// with Shift, 0x5E with Ctrl and 0x68 with Alt, so Ctrl+F2 is 0x5E + 1 = 0x5F and Alt+F10 is 0x68
// + 9 = 0x71. Ctrl with a letter keeps its low five bits: Q is 0x51, giving 0x11. In the AZERTY
// row the layout's letter decides, not the key's place.
const key_case key_cases[] = {
    {"F1", SDL_SCANCODE_F1, SDLK_F1, none, {0, 0x3B}},
    {"F10", SDL_SCANCODE_F10, SDLK_F10, none, {0, 0x44}},
    {"Shift+F1", SDL_SCANCODE_F1, SDLK_F1, shift, {0, 0x54}},
    {"Ctrl+F2", SDL_SCANCODE_F2, SDLK_F2, ctrl, {0, 0x5F}},
    {"Alt+F10", SDL_SCANCODE_F10, SDLK_F10, alt, {0, 0x71}},
    {"Ctrl+Alt+F1 (Alt wins)", SDL_SCANCODE_F1, SDLK_F1, ctrl | alt, {0, 0x68}},
    {"right Shift+F3", SDL_SCANCODE_F3, SDLK_F3, KMOD_RSHIFT, {0, 0x56}},
    {"F11 toggles full screen", SDL_SCANCODE_F11, SDLK_F11, none, {}, true},
    {"Ctrl+F11", SDL_SCANCODE_F11, SDLK_F11, ctrl, {}},
    {"F12", SDL_SCANCODE_F12, SDLK_F12, none, {}},
    {"Up", SDL_SCANCODE_UP, SDLK_UP, none, {0, 0x48}},
    {"Shift+Up", SDL_SCANCODE_UP, SDLK_UP, shift, {0, 0x48}},
    {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, none, {0, 0x50}},
    {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, none, {0, 0x4B}},
    {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, none, {0, 0x4D}},
    {"Home", SDL_SCANCODE_HOME, SDLK_HOME, none, {0, 0x47}},
    {"End", SDL_SCANCODE_END, SDLK_END, none, {0, 0x4F}},
    {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, none, {0, 0x49}},
    {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, none, {0, 0x51}},
    {"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT, none, {0, 0x52}},
    {"Del", SDL_SCANCODE_DELETE, SDLK_DELETE, none, {0, 0x53}},
    {"Ctrl+Left", SDL_SCANCODE_LEFT, SDLK_LEFT, ctrl, {0, 0x73}},
    {"Ctrl+Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, ctrl, {0, 0x74}},
    {"Ctrl+End", SDL_SCANCODE_END, SDLK_END, ctrl, {0, 0x75}},
    {"Ctrl+PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, ctrl, {0, 0x76}},
    {"Ctrl+Home", SDL_SCANCODE_HOME, SDLK_HOME, ctrl, {0, 0x77}},
    {"Ctrl+PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, ctrl, {0, 0x84}},
    {"Ctrl+Up is enhanced", SDL_SCANCODE_UP, SDLK_UP, ctrl, {}},
    {"Ctrl+Down is enhanced", SDL_SCANCODE_DOWN, SDLK_DOWN, ctrl, {}},
    {"Alt+Left is enhanced", SDL_SCANCODE_LEFT, SDLK_LEFT, alt, {}},
    {"keypad 8, NumLock off", SDL_SCANCODE_KP_8, SDLK_KP_8, none, {0, 0x48}},
    {"keypad 8, NumLock on: a digit by text", SDL_SCANCODE_KP_8, SDLK_KP_8, num, {}},
    {"keypad 8, NumLock on, Shift", SDL_SCANCODE_KP_8, SDLK_KP_8, num | shift, {0, 0x48}},
    {"keypad 8, Shift: a digit by text", SDL_SCANCODE_KP_8, SDLK_KP_8, shift, {}},
    {"keypad 5", SDL_SCANCODE_KP_5, SDLK_KP_5, none, {0, 0x4C}},
    {"keypad 7", SDL_SCANCODE_KP_7, SDLK_KP_7, none, {0, 0x47}},
    {"keypad 3", SDL_SCANCODE_KP_3, SDLK_KP_3, none, {0, 0x51}},
    {"keypad 0", SDL_SCANCODE_KP_0, SDLK_KP_0, none, {0, 0x52}},
    {"keypad .", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, none, {0, 0x53}},
    {"keypad Ctrl+4", SDL_SCANCODE_KP_4, SDLK_KP_4, ctrl, {0, 0x73}},
    {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, none, {13}},
    {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, none, {13}},
    {"Shift+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, shift, {13}},
    {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, none, {9}},
    {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, shift, {0, 0x0F}},
    {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, none, {8}},
    {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, none, {27}},
    {"Alt+Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, alt, {}},
    {"Alt+X", SDL_SCANCODE_X, SDLK_x, alt, {0, 0x2D}},
    {"Alt+A", SDL_SCANCODE_A, SDLK_a, KMOD_RALT, {0, 0x1E}, false, true},
    {"Alt+1", SDL_SCANCODE_1, SDLK_1, alt, {0, 0x78}},
    {"Alt+0", SDL_SCANCODE_0, SDLK_0, alt, {0, 0x81}},
    {"a: by text", SDL_SCANCODE_A, SDLK_a, none, {}},
    {"space: by text", SDL_SCANCODE_SPACE, SDLK_SPACE, none, {}},
    {"Ctrl+A", SDL_SCANCODE_A, SDLK_a, ctrl, {0x01}},
    {"Ctrl+Z", SDL_SCANCODE_Z, SDLK_z, ctrl, {0x1A}},
    {"Ctrl+H", SDL_SCANCODE_H, SDLK_h, ctrl, {0x08}},
    {"Ctrl+I", SDL_SCANCODE_I, SDLK_i, ctrl, {0x09}},
    {"Ctrl+M", SDL_SCANCODE_M, SDLK_m, ctrl, {0x0D}},
    {"Ctrl+Shift+C", SDL_SCANCODE_C, SDLK_c, ctrl | shift, {0x03}},
    {"right Ctrl+Q", SDL_SCANCODE_Q, SDLK_q, KMOD_RCTRL, {0x11}},
    {"Ctrl+A on an AZERTY layout's A key", SDL_SCANCODE_Q, SDLK_a, ctrl, {0x01}},
    {"Ctrl+[", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, ctrl, {0x1B}},
    {"Ctrl+backslash", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, ctrl, {0x1C}},
    {"Ctrl+]", SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, ctrl, {0x1D}},
    {"Ctrl+6", SDL_SCANCODE_6, SDLK_6, ctrl, {0x1E}},
    {"Ctrl+Shift+6", SDL_SCANCODE_6, SDLK_6, ctrl | shift, {0x1E}},
    {"Ctrl+-", SDL_SCANCODE_MINUS, SDLK_MINUS, ctrl, {0x1F}},
    {"Ctrl+1 has no control byte", SDL_SCANCODE_1, SDLK_1, ctrl, {}},
    {"Ctrl+= has no control byte", SDL_SCANCODE_EQUALS, SDLK_EQUALS, ctrl, {}},
    {"Ctrl+space", SDL_SCANCODE_SPACE, SDLK_SPACE, ctrl, {}},
    {"Ctrl+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, ctrl, {0x0A}},
    {"Ctrl+keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, ctrl, {0x0A}},
    {"Ctrl+Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, ctrl, {0x7F}},
    {"Alt+Enter is enhanced", SDL_SCANCODE_RETURN, SDLK_RETURN, alt, {}},
    {"Alt+Backspace is enhanced", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, alt, {}},
    {"Ctrl+Tab is enhanced", SDL_SCANCODE_TAB, SDLK_TAB, ctrl, {}},
    {"Alt+=", SDL_SCANCODE_EQUALS, SDLK_EQUALS, alt, {0, 0x83}},
    {"Alt+-", SDL_SCANCODE_MINUS, SDLK_MINUS, alt, {0, 0x82}},
    {"Ctrl+Alt+A", SDL_SCANCODE_A, SDLK_a, ctrl | alt, {}},
    {"right Alt+-", SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_RALT, {0, 0x82}, false, true},
    {"right Alt+[ has no Alt bytes", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_RALT, {}, false, true},
    {"Ctrl+right Alt+Q", SDL_SCANCODE_Q, SDLK_q, ctrl | KMOD_RALT, {}},
    // A Cyrillic layout: the key's place decides, as the BIOS went by it.
    {"Ctrl+ES (the C key)", SDL_SCANCODE_C, 0x0441, ctrl, {0x03}},
    {"Alt+EF (the A key)", SDL_SCANCODE_A, 0x0444, alt, {0, 0x1E}},
    {"Alt+HA (the [ key)", SDL_SCANCODE_LEFTBRACKET, 0x0445, alt, {}},
    {"Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift, {}},
};

class KeyTranslation : public ::testing::TestWithParam<key_case> {};

// Each row is translated by itself, with no events around it. For right Alt the bytes are
// therefore only the plain-Alt reading, and altgr says that the text to come has the last word.
// Shift or NumLock alone must not set swallow_text.
TEST_P(KeyTranslation, GivesTheGetchBytes) {
    const auto& c = GetParam();
    const key_press k = translate_key(c.sc, c.sym, c.mod);
    EXPECT_EQ(k.bytes, c.want) << c.what;
    EXPECT_EQ(k.toggle_fullscreen, c.fullscreen) << c.what;
    EXPECT_EQ(k.altgr, c.altgr) << c.what;
    // Text SDL sends along with Ctrl or Alt is not typing.
    EXPECT_EQ(k.swallow_text, (c.mod & (KMOD_CTRL | KMOD_ALT)) != 0) << c.what;
}

// GoogleTest takes only letters, digits and underscores in a test name, so other characters become
// underscores. That makes Alt+= and Alt+- both Alt__, and the row's index at the end keeps the
// names distinct.
std::string case_name(const ::testing::TestParamInfo<key_case>& c) {
    std::string n;
    for (const char* ch = c.param.what; *ch; ++ch)
        n += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
    return n + "_" + std::to_string(c.index);
}

INSTANTIATE_TEST_SUITE_P(AllKeys, KeyTranslation, ::testing::ValuesIn(key_cases), case_name);

// Bytes from space to ~ pass through and the rest is dropped character by character: the euro
// sign's three bytes go, while the x and y around it stay.
TEST(TextInput, KeepsPrintableAsciiOnly) {
    const struct {
        const char* text;
        bytes want;
    } cases[] = {
        {"a", {'a'}},
        {"Z", {'Z'}},
        {" ", {' '}},
        {"~", {'~'}},
        {"7", {'7'}},
        {"\xC3\xA9", {}},            // é
        {"x\xE2\x82\xAC" "y", {'x', 'y'}},  // euro sign between two letters
        {"\x7F", {}},
        {"\t", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(translate_text(c.text), c.want) << c.text;
}

// Three answers have to stay apart. No value means the text is what the key gives anyway, with
// Shift taken into account, so its Alt bytes are used; an empty value means a character was typed
// that has no byte, so the key gives nothing; otherwise the character's code point is the byte. C3
// A6 decodes to 3 * 64 + 0x26 = 0xE6, while U+0085 is a control and gives an empty value.
TEST(AltGrText, IsTheCharacterTypedUnlessItIsTheKeysOwn) {
    const struct {
        const char* text;
        SDL_Keycode sym;
        bool shift;
        std::optional<bytes> want;  // nothing: the key's Alt bytes stand
    } cases[] = {
        {"@", SDLK_q, false, bytes{'@'}},
        {"{", SDLK_7, false, bytes{'{'}},
        {"\xC2\xB2", SDLK_2, false, bytes{0xB2}},          // superscript two
        {"\xC2\xB5", SDLK_m, false, bytes{0xB5}},          // micro sign
        {"\xC3\xA6", SDLK_a, false, bytes{0xE6}},          // ae
        {"\xC2\xA0", SDLK_SPACE, false, bytes{0xA0}},      // no-break space
        {"\xC2\xA1", SDLK_1, true, bytes{0xA1}},           // inverted exclamation, with Shift
        {"\xE2\x82\xAC", SDLK_e, false, bytes{}},         // euro sign: no byte for it
        {"\xCE\xA9", SDLK_q, true, bytes{}},               // omega
        {"\xC2\x85", SDLK_q, false, bytes{}},              // a C1 control
        {"q", SDLK_q, false, std::nullopt},                 // right Alt as a plain Alt
        {"Q", SDLK_q, true, std::nullopt},
        {"1", SDLK_1, false, std::nullopt},
        {"!", SDLK_1, true, std::nullopt},                  // plain Alt with Shift
        {"-", SDLK_MINUS, false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(translate_altgr_text(c.text, c.sym, c.shift), c.want) << c.text;
}

// ---- events in order ----

SDL_Keysym keysym(SDL_Scancode sc, SDL_Keycode sym, std::uint16_t mod) {
    SDL_Keysym k{};
    k.scancode = sc;
    k.sym = sym;
    k.mod = mod;
    return k;
}

// One step for feed, which looks at settle first, then at text, and takes the step as a key press
// when neither is set. The text is not copied, so it must outlive the event; the string literals
// used here do.
struct event {
    SDL_Keysym key{};     // a key press, or
    const char* text = nullptr;  // a text input, or
    bool settle = false;  // the end of a batch
};

event press(SDL_Scancode sc, SDL_Keycode sym, std::uint16_t mod) { return {keysym(sc, sym, mod), nullptr, false}; }
event text(const char* t) { return {{}, t, false}; }
// Tells the keyboard that the batch is over, so a right Alt press still held back has to be
// decided now.
const event batch_end{{}, nullptr, true};

// Gives one entry per key, not one flat run of bytes, so {0, 0x3C} is a single key and the text
// "ab" is two. The keyboard is new for each call, so no press held back in one case can reach the
// next.
std::vector<bytes> feed(const std::vector<event>& events) {
    sdl_keyboard kb;
    std::vector<bytes> keys;
    for (const auto& e : events) {
        std::vector<dos_key> got;
        if (e.settle) got = kb.settle();
        else if (e.text) got = kb.text_input(e.text);
        else got = kb.key_down(e.key).keys;
        keys.insert(keys.end(), got.begin(), got.end());
    }
    return keys;
}

// Text after Ctrl or left Alt is dropped, as the press has already given its bytes. A right Alt
// press waits: the key's own text or none gives the Alt bytes, other text replaces them, and the
// next press settles it first, so Alt+Q comes out before F3. The plain 3 after AltGr+2 is then
// typed as usual.
TEST(KeyboardEvents, GiveKeysInTheOrderTyped) {
    const auto q = press(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT);
    const struct {
        const char* what;
        std::vector<event> events;
        std::vector<bytes> want;
    } cases[] = {
        {"a letter by its text", {press(SDL_SCANCODE_A, SDLK_a, none), text("a"), batch_end}, {{'a'}}},
        {"text of two characters is two keys", {text("ab")}, {{'a'}, {'b'}}},
        {"F2 then text", {press(SDL_SCANCODE_F2, SDLK_F2, none), text("x")}, {{0, 0x3C}, {'x'}}},
        {"Ctrl+- without the '-' SDL sends along",
         {press(SDL_SCANCODE_MINUS, SDLK_MINUS, ctrl), text("-"), batch_end}, {{0x1F}}},
        {"Alt+= without its '='", {press(SDL_SCANCODE_EQUALS, SDLK_EQUALS, alt), text("="), batch_end},
         {{0, 0x83}}},
        {"AltGr+Q types @", {q, text("@"), batch_end}, {{'@'}}},
        {"right Alt as plain Alt: Alt+Q", {q, text("q"), batch_end}, {{0, 0x10}}},
        {"right Alt with no text: Alt+Q at the batch's end", {q, batch_end}, {{0, 0x10}}},
        {"right Alt with no text, then the next key", {q, press(SDL_SCANCODE_F3, SDLK_F3, none)},
         {{0, 0x10}, {0, 0x3D}}},
        {"AltGr+E: the euro sign has no byte", {press(SDL_SCANCODE_E, SDLK_e, KMOD_RALT), text("\xE2\x82\xAC"),
                                               batch_end}, {}},
        {"AltGr+2 then a plain 3", {press(SDL_SCANCODE_2, SDLK_2, KMOD_RALT), text("\xC2\xB2"),
                                    press(SDL_SCANCODE_3, SDLK_3, none), text("3"), batch_end},
         {{0xB2}, {'3'}}},
    };
    for (const auto& c : cases) EXPECT_EQ(feed(c.events), c.want) << c.what;
}

}  // namespace
