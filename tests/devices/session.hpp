// What the device cases share: the pager they start from, the session they
// type, and the journal compared without the column no two runs share.
#pragma once
#include <sstream>
#include <string>

#include "sim/eeprom93c46.hpp"

namespace pagerid::test {

// A configured pager: address 1 12345 on, 1200 bps, Russian, password 5837,
// stepping addresses 1 and 2; words 57..63 hold bytes the text-mode file
// translates.
inline eeprom_93c46::image configured_pager() {
    eeprom_93c46::image p{};
    p[0] = 0x8030; p[1] = 0x3900;
    p[8] = 0x5AA5;
    p[9] = 0x0030;
    p[10] = 0x0204;
    p[11] = 0x5837;
    p[12] = 0x4000;
    for (int k = 57; k < 64; ++k) p[std::size_t(k)] = std::uint16_t(0x0A00 + k);
    return p;
}

// Read it, type address 1 = 20000, write it (the address steps), save.
inline const char* session_keys = "--keys=F2 2 0 0 0 0 ENTER F3 F6 ESC Y";

// The journal without its time column.
inline std::string journal_without_times(const std::string& text) {
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        const auto comma = line.find(',');
        out += (comma == std::string::npos ? line : line.substr(comma)) + "\n";
    }
    return out;
}

}  // namespace pagerid::test
