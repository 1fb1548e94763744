// The ID writer on a PC parallel port: a loop-back wire for detection, the
// pager's power from three data lines, and the chip's four signal lines.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "ports/port_io.hpp"
#include "sim/plain_port.hpp"

namespace pagerid {

class eeprom_93c46;

namespace writer_line {
constexpr std::uint8_t loop = 0x01;   // D0, returned on status bit 4
constexpr std::uint8_t cs = 0x02;     // D1
constexpr std::uint8_t sk = 0x04;     // D2
constexpr std::uint8_t power = 0x70;  // D4, D5, D6: the pager is powered while all three are high
constexpr std::uint8_t di = 0x80;     // D7
constexpr std::uint8_t loop_back = 0x10;  // status bit 4
constexpr std::uint8_t dout = 0x40;       // status bit 6, DO as it is (not inverted)
// Status inputs the writer leaves open: bits 0-3 and 5 float high, BUSY
// (bit 7) floats high and reads inverted.
constexpr std::uint8_t idle_status = 0x2F;
}  // namespace writer_line

class sim_writer : public parallel_port {
public:
    // chip: the pager in the writer, not owned; null when no pager is in it
    // (DO then reads high through the pull-up).
    explicit sim_writer(eeprom_93c46* chip = nullptr) : chip_(chip) {}

    // 0 data latch, 1 status, 2 control, as on a plain port.
    std::uint8_t read(int reg) override;
    void write(int reg, std::uint8_t v) override;

    eeprom_93c46* chip() const { return chip_; }

    // When the pager is in the writer, asked at every access; unset, it
    // always is. Taken out, the chip loses its power and its pins (DO then
    // floats high, as with no pager); put back, it powers up from the lines
    // as they are, write-disabled, as a chip pushed into a live socket does.
    void seated_when(std::function<bool()> in) { seated_ = std::move(in); }
    bool seated() const { return in_; }

    // Asked after every access: a failure behind the writer (the pager's
    // file could not keep a programmed word) to report as that access's
    // port_error, then forgotten; empty for none.
    void on_access(std::function<std::string()> take_failure) { take_failure_ = std::move(take_failure); }

private:
    void report();
    void follow_seat();

    plain_port port_;
    eeprom_93c46* chip_;
    std::function<std::string()> take_failure_;
    std::function<bool()> seated_;
    bool in_ = true;
};

}  // namespace pagerid
