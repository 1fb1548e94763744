// Pagers the tests put in the writer, word by word.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sim/eeprom93c46.hpp"

namespace pagerid::test {

// A pager with settings: address 1 = 12345 and on, password 5837, stepping
// addresses 1 and 2, and every slogan word (17..63) a different one, so that
// a word written or left shows.
inline eeprom_93c46::image stepping_pager() {
    eeprom_93c46::image p{};
    p[0] = 0x8030; p[1] = 0x3900;  // address 1: 12345, on
    p[8] = 0x5AA5;
    p[9] = 0x0030;
    p[10] = 0x0204;
    p[11] = 0x5837;
    p[12] = 0x4000;  // steps addresses 1 and 2
    for (int k = 17; k < 64; ++k) p[std::size_t(k)] = std::uint16_t(0x4100 + k);
    return p;
}

}  // namespace pagerid::test
