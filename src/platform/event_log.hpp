// A line per event for tests and bug reports: what text was drawn, bells,
// keys read, pauses and the exit. Off unless a file is given.
#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace pagerid {

class event_log {
public:
    event_log() = default;
    ~event_log();
    event_log(const event_log&) = delete;
    event_log& operator=(const event_log&) = delete;

    bool open(const std::string& path);  // false when it cannot be created
    bool enabled() const { return f_ != nullptr; }

    void text(int x, int y, int color, std::string_view bytes);
    void bell();
    void key(std::uint8_t b);
    void delay(std::uint32_t ms);
    void end_of_keys();
    void exit(int code);

    // "BYTES" as the log writes them: 0x20..0x7E as themselves but for the
    // quote and the backslash, everything else as \xHH.
    static std::string quote(std::string_view bytes);

private:
    void line(const std::string& s);
    std::mutex mu_;
    std::FILE* f_ = nullptr;
};

}  // namespace pagerid
