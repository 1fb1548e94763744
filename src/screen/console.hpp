// The DOS console operations the system uses: getch with one byte of
// push-back, the bell, pauses, and the text screen left at the end.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace pagerid {

class key_source;
class event_log;
class clock;
class display;

class console {
public:
    console(key_source& keys, clock& clk, display& disp, event_log& log);

    std::uint8_t getch();
    void ungetch(std::uint8_t c);
    void putch(std::uint8_t c);  // 7 sounds the bell; other bytes are not used
    static int toupper(int c);
    void delay(std::uint32_t ms);

    // Text screen (after the graphics screen is closed or before it opens).
    void print(std::string_view s);  // to standard output, flushed
    void textattr(int attr);
    void clrscr();

    key_source& keys() { return keys_; }
    event_log& log() { return log_; }

private:
    key_source& keys_;
    clock& clk_;
    display& disp_;
    event_log& log_;
    std::optional<std::uint8_t> pushed_;
};

}  // namespace pagerid
