/*
 * Passes port reads and writes to an inner port_io and logs them with a timestamp. The first
 * failed log line ends the trace, while the accesses continue.
 */
#include "ports/trace_io.hpp"

#include <cerrno>
#include <cstring>

namespace pagerid {

void trace_io::note_failure(int err) {
    // EIO stands in when errno stayed 0; error_ must become non-empty, as that is what stops the
    // trace.
    if (error_.empty()) error_ = std::strerror(err ? err : EIO);
}

void trace_io::line(const char* op, std::uint16_t port, unsigned v, int digits) {
    if (!error_.empty()) return;
    errno = 0;
    if (std::fprintf(out_, "%llu %s 0x%X 0x%0*X\n", static_cast<unsigned long long>(clk_.now_us()), op,
                     static_cast<unsigned>(port), digits, v) < 0 ||
        std::ferror(out_))
        note_failure(errno);
}

bool trace_io::flush() {
    if (error_.empty()) {
        errno = 0;
        if (std::fflush(out_) != 0 || std::ferror(out_)) note_failure(errno);
    }
    return error_.empty();
}

std::uint8_t trace_io::inb(std::uint16_t port) {
    std::uint8_t v = inner_.inb(port);
    line("in", port, v, 2);
    return v;
}

void trace_io::outb(std::uint16_t port, std::uint8_t v) {
    // Logged before the access, so a write that throws still leaves its line; a read that throws
    // leaves none.
    line("out", port, v, 2);
    inner_.outb(port, v);
}

std::uint16_t trace_io::inw(std::uint16_t port) {
    std::uint16_t v = inner_.inw(port);
    line("inw", port, v, 4);
    return v;
}

void trace_io::outw(std::uint16_t port, std::uint16_t v) {
    line("outw", port, v, 4);
    inner_.outw(port, v);
}

}  // namespace pagerid
