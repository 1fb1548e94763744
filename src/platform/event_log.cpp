#include "platform/event_log.hpp"

#include <cstdio>

namespace pagerid {

event_log::~event_log() {
    if (f_) std::fclose(f_);
}

bool event_log::open(const std::string& path) {
    std::lock_guard lk(mu_);
    if (f_) std::fclose(f_);
    f_ = std::fopen(path.c_str(), "w");
    return f_ != nullptr;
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
    if (!f_) return;
    std::fputs(s.c_str(), f_);
    std::fputc('\n', f_);
    std::fflush(f_);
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
