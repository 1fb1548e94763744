// The slogan file: up to four lines of up to 20 bytes, the form's slogan
// lines welcome1..welcome4.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace pagerid {

class byte_reader;

constexpr int slogan_line_len = 20;
// Line n, place i: one byte each, a blank where the file has nothing.
using slogan_lines = std::array<std::array<std::uint16_t, slogan_line_len>, 4>;

// next_byte returns the next byte 0..255 of the file, or -1 at its end.
slogan_lines read_advert(const std::function<int()>& next_byte);
slogan_lines read_advert(std::string_view file_bytes);
// From the reader's position. The dropped tail of a long line is passed in
// one search, so a line of any length costs what its first bytes cost.
slogan_lines read_advert(byte_reader& in);

}  // namespace pagerid
