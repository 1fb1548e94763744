// Placeholder glyph table, replaced by the real one.
#include "platform/framebuffer.hpp"

namespace pagerid {

const std::uint8_t* font8x8_glyph(std::uint8_t ch) {
    static const std::uint8_t blank[8] = {};
    static const std::uint8_t block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return ch == 0xDB ? block : blank;
}

}  // namespace pagerid
