// The slogan file: up to four lines of up to 20 bytes, the form's slogan
// lines welcome1..welcome4.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>

namespace pagerid {

constexpr int slogan_line_len = 20;
// Line n, place i: one byte each, a blank where the file has nothing.
using slogan_lines = std::array<std::array<std::uint16_t, slogan_line_len>, 4>;

// next_byte returns the next byte 0..255 of the file, or -1 at its end.
slogan_lines read_advert(const std::function<int()>& next_byte);
slogan_lines read_advert(std::string_view file_bytes);
// Reads the open slogan file from its start.
slogan_lines read_advert(std::FILE* fp_txt);

}  // namespace pagerid
