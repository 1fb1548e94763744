#include "settings/record.hpp"

namespace pagerid {

std::int16_t& settings_record::flag(int k) {
    switch (k) {
        case 0: return a1;
        case 1: return a2;
        case 2: return a3;
        default: return a4;
    }
}
std::int16_t settings_record::flag(int k) const { return const_cast<settings_record*>(this)->flag(k); }

std::uint16_t* settings_record::welcome(int n) {
    switch (n) {
        case 0: return welcome1;
        case 1: return welcome2;
        case 2: return welcome3;
        default: return welcome4;
    }
}
const std::uint16_t* settings_record::welcome(int n) const {
    return const_cast<settings_record*>(this)->welcome(n);
}

void settings_record::set_welcome(const welcome_lines& lines) {
    for (int n = 0; n < 4; ++n)
        for (std::size_t i = 0; i < 20; ++i) welcome(n)[i] = lines[std::size_t(n)][i];
}

}  // namespace pagerid
