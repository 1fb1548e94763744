#include "screen/console.hpp"

#include <cstdio>

#include "platform/clock.hpp"
#include "screen/display.hpp"
#include "platform/event_log.hpp"
#include "keys/keys.hpp"

namespace pagerid {

console::console(key_source& keys, clock& clk, display& disp, event_log& log)
    : keys_(keys), clk_(clk), disp_(disp), log_(log) {}

std::uint8_t console::getch() {
    std::uint8_t b;
    if (pushed_) {
        b = *pushed_;
        pushed_.reset();
    } else {
        b = keys_.next();
    }
    log_.key(b);
    return b;
}

void console::ungetch(std::uint8_t c) { pushed_ = c; }

void console::putch(std::uint8_t c) {
    if (c == 7) {
        log_.bell();
        disp_.bell();
    }
}

int console::toupper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

void console::delay(std::uint32_t ms) {
    log_.delay(ms);
    clk_.delay_ms(ms);
}

void console::print(std::string_view s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

// The text screen is the terminal the user started us from: it keeps its
// contents and its own attributes, so there is nothing to restore.
void console::textattr(int) {}
void console::clrscr() {}

}  // namespace pagerid
