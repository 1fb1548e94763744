// The serial EEPROM link: the 93C46 instruction set bit-banged on the
// writer's lines, and the three whole-memory operations.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "link/pins.hpp"

namespace pagerid {

constexpr std::uint32_t wait_unit_us = 976;
// How long the link waits at most for a chip to finish programming a word,
// in elapsed time.
constexpr std::uint32_t ready_limit_us = 20000;

// Element k holds EEPROM word k in its low 16 bits.
using word_array = std::array<std::uint32_t, 64>;

// Called after each of the 64 words with its number, once the word is done
// (CS low and its wait over): the caller's progress display.
using word_done = std::function<void(int word)>;

// Waits usjs clock phases: wait units of 976 us at the standard pace.
void int_dly(writer_port& p, std::uint16_t usjs);
void send1(writer_port& p);
void send0(writer_port& p);
void wenp(writer_port& p);
void wdsp(writer_port& p);
// Words 0..63 into eeprom.
void eeprd(writer_port& p, word_array& eeprom, const word_done& done = {});
// eeprom's low halves into words 0..63, inside write enable and disable.
// Before each word after the first, and before the disable, the chip gets
// the time its programming cycle takes (see await_ready). Gives how many of
// those 64 waits saw the chip show ready.
int eepwr(writer_port& p, const word_array& eeprom, const word_done& done = {});
// With CS raised after a write, DO shows busy (0) or ready (1): read it,
// and while busy read it again after every clock phase, until
// ready_limit_us have passed on the clock, whatever a status read costs.
// A ready chip costs one status read and no time. While recording for a
// port that plays batches, the port plays the word so far and does the
// reading on the held lines. Gives whether DO showed ready.
bool await_ready(writer_port& p);
// Words 0..63 into eepary, to compare with what was written.
void checkwrite(writer_port& p, word_array& eepary, const word_done& done = {});

}  // namespace pagerid
