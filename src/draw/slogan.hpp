// The slogan file: up to four lines of up to 20 bytes, the form's slogan
// lines welcome1..welcome4.
//
// A line ends at CR, LF or CR LF; only the LF of a CR LF pair is passed
// over, so DOS, Unix and old Mac files all give the same lines. A file in
// GB2312 or ASCII is taken byte for byte. A file in UTF-8 that cannot be
// GB2312 (it starts with a byte order mark, or it holds a byte GB2312 never
// uses, or its high bytes do not pair up as GB2312 characters) is converted
// to GB2312: a character GB2312 lacks becomes a blank, and a character that
// does not fit in the line's 20 bytes is left out whole, with the rest of
// the line.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pagerid {

class byte_reader;

constexpr int slogan_line_len = 20;
// Line n, place i: one byte each, a blank where the file has nothing.
using slogan_lines = std::array<std::array<std::uint16_t, slogan_line_len>, 4>;

// What the loader did beyond taking bytes, for the user to be told.
struct slogan_report {
    bool converted = false;     // read as UTF-8 and converted to GB2312
    std::array<bool, 4> cut{};  // a converted line whose text did not all fit
};

// next_byte returns the next byte 0..255 of the file, or -1 at its end.
slogan_lines read_advert(const std::function<int()>& next_byte, slogan_report* report = nullptr);
slogan_lines read_advert(std::string_view file_bytes, slogan_report* report = nullptr);
// From the reader's position. The dropped tail of a long line is passed in
// one search, so a line of any length costs what its first bytes cost.
slogan_lines read_advert(byte_reader& in, slogan_report* report = nullptr);

// One warning line per cut line, each "pagerid: slogan.txt line N: ...\n";
// empty when nothing was cut.
std::string slogan_warnings(const slogan_report& report);

}  // namespace pagerid
