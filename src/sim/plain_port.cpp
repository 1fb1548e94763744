#include "sim/plain_port.hpp"

namespace pagerid {

std::uint8_t plain_port::read(int reg) {
    switch (reg) {
        case 0: return data_;
        case 1: return 0x7F;  // open inputs read high; BUSY (bit 7) reads inverted
        default: return static_cast<std::uint8_t>(control_ | 0xE0);
    }
}

void plain_port::write(int reg, std::uint8_t v) {
    if (reg == 0) data_ = v;
    else if (reg == 2) control_ = v & 0x1F;
}

}  // namespace pagerid
