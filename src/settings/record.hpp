// The pager's configuration in the two shapes the system holds it: the
// settings record the form edits, and the 64-word EEPROM image.
#pragma once
#include <array>
#include <cstdint>

namespace pagerid {

// Element k holds EEPROM word k in its low 16 bits; the high half is 0.
using eeprom_image = std::array<std::uint32_t, 64>;

struct settings_record {
    std::uint32_t address[4] = {0, 0, 0, 0};  // address[0] is address 1
    std::int16_t a1 = 0, a2 = 0, a3 = 0, a4 = 0;
    std::uint16_t baudrate = 1;
    std::uint16_t polarity = 1;
    std::uint16_t callmode = 1;
    std::uint16_t antemode = 0;
    std::uint16_t language = 4;
    std::uint16_t datemode = 1;
    std::uint16_t alerttime = 0;
    std::uint32_t password = 5837;
    std::uint16_t handmode = 0;
    std::uint16_t selfmode = 0;
    std::uint16_t incmode = 0;
    std::uint16_t welcome1[20] = {};
    std::uint16_t welcome2[20] = {};
    std::uint16_t welcome3[20] = {};
    std::uint16_t welcome4[20] = {};

    // Enable flag of address k (0..3).
    std::int16_t& flag(int k);
    std::int16_t flag(int k) const;
    // Slogan line n (0..3).
    std::uint16_t* welcome(int n);
    const std::uint16_t* welcome(int n) const;

    // All four slogan lines at once, 20 places each.
    using welcome_lines = std::array<std::array<std::uint16_t, 20>, 4>;
    void set_welcome(const welcome_lines& lines);

    bool operator==(const settings_record&) const = default;
};

}  // namespace pagerid
