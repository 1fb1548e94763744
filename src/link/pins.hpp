// The writer's lines on the parallel port: which register bit is which line,
// and the two things the link does to them — change one line, read the
// status register — plus the wait that paces it all.
//
// On a port that plays line batches (ports/line_batch.hpp) the same calls
// record a command instead: line changes and holds go into the batch, DO
// reads become sample points whose bits land in their words once the batch
// is played. Elsewhere every call is the access or the wait itself.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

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

// A command being recorded for a port that plays batches.
struct pin_stream {
    line_batch batch;
    // The data register as the batch leaves it, once read from the port.
    std::uint8_t data = 0;
    bool data_read = false;
    // Per sample step: the word its DO bit goes into, and the bit.
    std::vector<std::pair<std::uint32_t*, std::uint32_t>> targets;
};

// The port with the writer: what the link works on.
struct writer_port {
    port_io& io;
    clock& clk;
    std::uint16_t lptdata;  // data register
    std::uint16_t lptstat;  // status register
    wire_pace pace = {};
    pin_stream* stream = nullptr;  // recording, on a port that plays batches
};

// One line change: a read of the data register and a write of it with that
// one bit set or cleared. Nothing keeps a copy of the output byte (while
// recording, the batch holds the byte it is building).
void set_line(writer_port& p, std::uint8_t mask, bool high);
// One read of the status register, now: a batch being recorded is played
// first.
std::uint8_t read_status(writer_port& p);
// The lines stay as they are for at least us.
void hold_lines(writer_port& p, std::uint32_t us);
// DO, read at the end of the hold just made: when set, bit goes into word
// (now, or when the batch is played).
void take_do(writer_port& p, std::uint32_t& word, std::uint32_t bit);
// fn(n) once everything before is on the wire.
void mark_done(writer_port& p, std::uint32_t n, const std::function<void(std::uint32_t)>& fn);
// Plays what was recorded, holding the lines after it until the status
// shows any bit of until_mask or until_limit_us have passed on the clock
// (until_mask 0: no wait). Gives whether the status showed it. Nothing to
// do, and true, when not recording.
bool play_recorded(writer_port& p, std::uint8_t until_mask = 0, std::uint32_t until_limit_us = 0);

// Records the link's commands into batches for as long as it lives, when the
// port plays them; a no-op on any other port.
class recording {
public:
    explicit recording(writer_port& p);
    ~recording();
    recording(const recording&) = delete;
    recording& operator=(const recording&) = delete;

private:
    writer_port& p_;
    pin_stream s_;
    bool mine_ = false;
};

}  // namespace pagerid
