// The writer's lines on the parallel port: which register bit is which line,
// and the two things the link does to them — change one line, read the
// status register — plus the wait that paces it all.
#pragma once
#include <cstdint>

#include "platform/clock.hpp"
#include "ports/port_io.hpp"

namespace pagerid {

// Data register bits (outputs) and status register bits (inputs).
namespace line {
constexpr std::uint8_t d0_loop = 0x01;  // detection loop-back, returned on st_loop
constexpr std::uint8_t cs = 0x02;       // chip select
constexpr std::uint8_t sk = 0x04;       // serial clock
constexpr std::uint8_t d3 = 0x08;       // not used
constexpr std::uint8_t pwr4 = 0x10, pwr5 = 0x20, pwr6 = 0x40;  // the pager's power
constexpr std::uint8_t di = 0x80;       // data into the chip
constexpr std::uint8_t st_loop = 0x10;  // status bit 4: D0 looped back
constexpr std::uint8_t st_do = 0x40;    // status bit 6: data out of the chip, not inverted
}  // namespace line

// The port with the writer: what the link works on.
struct writer_port {
    port_io& io;
    clock& clk;
    std::uint16_t lptdata;  // data register
    std::uint16_t lptstat;  // status register
    wire_pace pace = {};
};

// One line change: a read of the data register and a write of it with that
// one bit set or cleared. Nothing keeps a copy of the output byte.
void set_line(writer_port& p, std::uint8_t mask, bool high);
// One read of the status register.
std::uint8_t read_status(writer_port& p);

}  // namespace pagerid
