// A 93C46 serial EEPROM in 64 x 16 organisation, driven pin by pin.
//
// The chip sees only its pins and the time: CS, SK and DI levels, power, and
// the clock's now_us() at each change. It decodes Microwire instructions on
// SK rising edges while CS is high (start bit 1, 2-bit opcode, 6-bit address,
// MSB first) and drives DO as a 93AA46/93LC46 does:
//
//   READ  10 aaaaaa            dummy 0, then D15..D0; clocking on reads the
//                              next word (sequential read, no new dummy bit)
//   WRITE 01 aaaaaa + 16 bits  self-timed, auto-erasing program cycle
//   ERASE 11 aaaaaa            word := 0xFFFF
//   EWEN  00 11xxxx / EWDS 00 00xxxx
//   ERAL  00 10xxxx            every word := 0xFFFF
//   WRAL  00 01xxxx + 16 bits  every word := the data
//
// Programming starts when CS falls after exactly the instruction's clock
// count (counted from the start bit); any other count aborts it and the words
// stay as they were. It needs EWEN since power-up; the chip powers up
// write-disabled, and a power dip returns it there. While a cycle runs, every
// instruction and all SK/DI input are ignored; it finishes whatever CS does.
// Raising CS after a cycle has started shows ready/busy on DO (0 busy,
// 1 ready) until a start bit or CS low. With CS low or no power DO floats;
// data_out() then gives 1, as the writer's pull-up reads it.
//
// A power loss while a cycle runs loses that cycle: the words keep their old
// values. The end of the simulation is such a power loss.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/clock.hpp"

namespace pagerid {

// Bit `bit` (0..15) of word `word` (0..63) reads back inverted.
struct bit_flip {
    int word = 0;
    int bit = 0;
    bool operator==(const bit_flip&) const = default;
};

// Timing and faults of one chip.
struct eeprom_options {
    // Write and erase cycle time; ERAL takes 4 and WRAL 10 times as long
    // (about 6 ms and 15 ms at the default, as the datasheets give).
    std::uint32_t twp_us = 1500;
    bool write_protected = false;  // programming instructions do nothing
    std::optional<bool> do_stuck;  // DO reads this level whatever the chip does
    std::vector<bit_flip> flips;
    bool operator==(const eeprom_options&) const = default;
};

class eeprom_93c46 {
public:
    static constexpr int word_count = 64;
    using image = std::array<std::uint16_t, word_count>;
    static constexpr std::uint16_t erased = 0xFFFF;
    static image blank();

    // Starts unpowered, holding words. The clock is not owned.
    explicit eeprom_93c46(const clock& clk, eeprom_options opt = {}, const image& words = blank());

    // Called with all 64 words each time a programming cycle completes
    // (ERASE, WRITE, ERAL, WRAL), e.g. to keep them in a file.
    void on_programmed(std::function<void(const image&)> fn) { programmed_ = std::move(fn); }

    // Pins. Levels may be set while unpowered; the chip acts on them only
    // while powered.
    void set_power(bool on);
    void set_cs(bool level);
    void set_sk(bool level);
    void set_di(bool level);
    // All four at one moment, as one write of the writer's data register
    // moves them: power first, DI set up before the clock, and CS before
    // SK, so that an SK edge in the same write sees the new CS.
    void set_pins(bool power, bool cs, bool sk, bool di);
    bool data_out();  // DO as the writer reads it (floating = 1)

    // Inspection, as of the clock's now: a cycle whose time is up counts as done.
    image words();
    std::uint16_t word(int address);
    bool busy();
    bool powered() const { return powered_; }
    bool write_enabled() const { return write_enabled_; }
    const eeprom_options& options() const { return opt_; }

private:
    enum class phase { idle, command, data_in, complete, reading };
    enum class op { none, write, erase, eral, wral };

    void settle();  // completes the running cycle once its time is up
    // The pins' effects at the clock's now, the chip settled.
    void power_to(bool on);
    void cs_to(bool level);
    void sk_to(bool level);
    void reset_decoder();
    void clock_in(bool bit);
    void decode();
    void cs_fell();
    void commit();
    std::uint16_t read_word(int address) const;  // with the flipped bits

    const clock& clk_;
    eeprom_options opt_;
    image mem_;
    std::function<void(const image&)> programmed_;

    bool powered_ = false, cs_ = false, sk_ = false, di_ = false;
    bool write_enabled_ = false;

    // Instruction decoder, reset by every CS rise.
    phase phase_ = phase::idle;
    int clocks_ = 0;  // SK rising edges since the start bit, the start bit included
    int nbits_ = 0;
    std::uint16_t shift_ = 0;
    op pending_ = op::none;
    int needed_ = 0;  // the pending instruction's exact clock count
    int address_ = 0;

    // Output.
    std::optional<bool> out_;  // driven level; nothing = floating
    int read_bit_ = 0;         // bits of the current read word still to shift out

    // Programming cycle.
    op cycle_ = op::none;
    int cycle_address_ = 0;
    std::uint16_t cycle_data_ = 0;
    std::uint64_t cycle_end_us_ = 0;
    bool status_armed_ = false;  // a cycle has started and no start bit came since
    bool status_shown_ = false;  // DO shows ready/busy
};

}  // namespace pagerid
