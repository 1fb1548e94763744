#include "link/pins.hpp"

namespace pagerid {

void set_line(writer_port& p, std::uint8_t mask, bool high) {
    std::uint8_t v = p.io.inb(p.lptdata);
    v = high ? static_cast<std::uint8_t>(v | mask) : static_cast<std::uint8_t>(v & ~mask);
    p.io.outb(p.lptdata, v);
}

std::uint8_t read_status(writer_port& p) { return p.io.inb(p.lptstat); }

}  // namespace pagerid
