#include "platform/event_log.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pagerid {

event_log::~event_log() {
    if (std::FILE* f = f_.exchange(nullptr)) std::fclose(f);
}

bool event_log::open(const std::string& path) {
    std::lock_guard lk(mu_);
    if (std::FILE* f = f_.exchange(nullptr)) std::fclose(f);
    error_.clear();
    f_ = std::fopen(path.c_str(), "w");
    return f_ != nullptr;
}

void event_log::adopt(std::FILE* f) {
    std::lock_guard lk(mu_);
    if (std::FILE* old = f_.exchange(nullptr)) std::fclose(old);
    error_.clear();
    f_ = f;
}

void event_log::note_failure(int err) {
    if (!error_.empty()) return;
    error_ = std::strerror(err ? err : EIO);
    if (on_failure_) on_failure_(err);
}

bool event_log::failed() const {
    std::lock_guard lk(mu_);
    return !error_.empty();
}

std::string event_log::error() const {
    std::lock_guard lk(mu_);
    return error_;
}

bool event_log::close() {
    std::lock_guard lk(mu_);
    if (std::FILE* f = f_.exchange(nullptr)) {
        errno = 0;
        const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
        const int flush_err = errno;
        errno = 0;
        const bool closed = std::fclose(f) == 0;
        const int close_err = errno;
        if (!flushed) note_failure(flush_err);
        else if (!closed) note_failure(close_err);
    }
    return error_.empty();
}

std::string event_log::quote(std::string_view bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        if (b >= 0x20 && b <= 0x7E && b != '"' && b != '\\') {
            out += static_cast<char>(b);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        }
    }
    return out;
}

void event_log::line(const std::string& s) {
    std::lock_guard lk(mu_);
    std::FILE* f = f_;
    if (!f || !error_.empty()) return;
    errno = 0;
    // Flushed line by line, so a failure shows at the line that hit it and
    // the log of a run that crashes later is whole up to there.
    if (std::fputs(s.c_str(), f) == EOF || std::fputc('\n', f) == EOF || std::fflush(f) != 0 ||
        std::ferror(f))
        note_failure(errno);
}

void event_log::text(int x, int y, int color, std::string_view bytes) {
    if (!f_) return;
    line("text " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(color) +
         " \"" + quote(bytes) + "\"");
}
void event_log::bell() {
    if (f_) line("bell");
}
void event_log::key(std::uint8_t b) {
    if (!f_) return;
    char buf[16];
    std::snprintf(buf, sizeof buf, "key 0x%02X", b);
    line(buf);
}
void event_log::delay(std::uint32_t ms) {
    if (f_) line("delay " + std::to_string(ms));
}
void event_log::end_of_keys() {
    if (f_) line("end-of-keys");
}
void event_log::exit(int code) {
    if (f_) line("exit " + std::to_string(code));
}

}  // namespace pagerid
