#include "platform/trace_io.hpp"

namespace pagerid {

void trace_io::line(const char* op, std::uint16_t port, unsigned v, int digits) {
    std::fprintf(out_, "%llu %s 0x%X 0x%0*X\n", static_cast<unsigned long long>(clk_.now_us()),
                 op, static_cast<unsigned>(port), digits, v);
}

std::uint8_t trace_io::inb(std::uint16_t port) {
    std::uint8_t v = inner_.inb(port);
    line("in", port, v, 2);
    return v;
}

void trace_io::outb(std::uint16_t port, std::uint8_t v) {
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
