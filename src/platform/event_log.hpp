// A line per event for tests and bug reports: what text was drawn, bells,
// keys read, pauses and the exit. Off unless a file is given.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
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
    // Writes to f from now on, which the log then owns (a stream the caller
    // opened with its own checks).
    void adopt(std::FILE* f);
    bool enabled() const { return f_ != nullptr; }

    // A line that could not be written (a full disk, /dev/full) ends the
    // log: it keeps what it had, writes no more, and says so here, so the
    // run can report it once at its end. close() flushes and closes the
    // file, and is itself such a write.
    bool failed() const;
    std::string error() const;  // the first failure's reason, empty while none
    bool close();               // false when the log has failed
    // Called once, with the errno value, when the log fails (from the
    // thread that wrote; keep it short).
    void on_failure(std::function<void(int err)> fn) { on_failure_ = std::move(fn); }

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
    void note_failure(int err);  // with mu_ held
    mutable std::mutex mu_;
    std::atomic<std::FILE*> f_{nullptr};  // read without the lock by the checks for on/off
    std::string error_;
    std::function<void(int)> on_failure_;
};

}  // namespace pagerid
