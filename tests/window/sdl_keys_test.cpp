#include "platform/sdl_keys.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace pagerid;

namespace {

using bytes = std::vector<std::uint8_t>;

struct key_case {
    const char* what;
    SDL_Scancode sc;
    SDL_Keycode sym;
    std::uint16_t mod;
    bytes want;
    bool fullscreen = false;
};

constexpr std::uint16_t none = KMOD_NONE, shift = KMOD_LSHIFT, ctrl = KMOD_LCTRL, alt = KMOD_LALT,
                        num = KMOD_NUM;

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
    {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, shift, {}},
    {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, none, {8}},
    {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, none, {27}},
    {"Alt+Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, alt, {}},
    {"Alt+X", SDL_SCANCODE_X, SDLK_x, alt, {0, 0x2D}},
    {"Alt+A", SDL_SCANCODE_A, SDLK_a, KMOD_RALT, {0, 0x1E}},
    {"Alt+1", SDL_SCANCODE_1, SDLK_1, alt, {0, 0x78}},
    {"Alt+0", SDL_SCANCODE_0, SDLK_0, alt, {0, 0x81}},
    {"a: by text", SDL_SCANCODE_A, SDLK_a, none, {}},
    {"space: by text", SDL_SCANCODE_SPACE, SDLK_SPACE, none, {}},
    {"Ctrl+A", SDL_SCANCODE_A, SDLK_a, ctrl, {}},
    {"Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, shift, {}},
};

class KeyTranslation : public ::testing::TestWithParam<key_case> {};

TEST_P(KeyTranslation, GivesTheGetchBytes) {
    const auto& c = GetParam();
    const key_press k = translate_key(c.sc, c.sym, c.mod);
    EXPECT_EQ(k.bytes, c.want) << c.what;
    EXPECT_EQ(k.toggle_fullscreen, c.fullscreen) << c.what;
    // Text SDL sends along with Ctrl or Alt is not typing.
    EXPECT_EQ(k.swallow_text, (c.mod & (KMOD_CTRL | KMOD_ALT)) != 0) << c.what;
}

std::string case_name(const ::testing::TestParamInfo<key_case>& c) {
    std::string n;
    for (const char* ch = c.param.what; *ch; ++ch)
        n += std::isalnum(static_cast<unsigned char>(*ch)) ? *ch : '_';
    return n + "_" + std::to_string(c.index);
}

INSTANTIATE_TEST_SUITE_P(AllKeys, KeyTranslation, ::testing::ValuesIn(key_cases), case_name);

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

}  // namespace
