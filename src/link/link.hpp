// The serial EEPROM link: the 93C46 instruction set bit-banged on the
// writer's port lines, and the three whole-memory operations.
#pragma once
#include <cstdint>

namespace pagerid {

struct app;

constexpr std::uint32_t wait_unit_us = 976;

void int_dly(app& a, std::uint16_t usjs);
void send1(app& a);
void send0(app& a);
void wenp(app& a);
void wdsp(app& a);
void eeprd(app& a);       // words 0..63 into a.eeprom
void eepwr(app& a);       // a.eeprom into words 0..63
void checkwrite(app& a);  // words 0..63 into a.eepary

// Port line masks on the data register and the status register.
namespace line {
constexpr std::uint8_t d0_loop = 0x01, cs = 0x02, sk = 0x04, d3 = 0x08, pwr4 = 0x10,
                       pwr5 = 0x20, pwr6 = 0x40, di = 0x80;
constexpr std::uint8_t st_loop = 0x10, st_do = 0x40;
}  // namespace line

}  // namespace pagerid
