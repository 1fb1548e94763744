// Any bytes as slogan.txt: four lines of 20 printable-or-high bytes, always;
// a line converted from UTF-8 holds whole GB2312 characters only; a file
// whose lines all end in CR LF (or not at all) and is not converted loads
// as the DOS-era loader had it, which passed one byte after each line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "draw/slogan.hpp"
#include "settings/record.hpp"

using namespace pagerid;

namespace {

slogan_lines dos_rule(std::string_view file) {
    slogan_lines w;
    for (auto& line : w) line.fill(0x20);
    std::size_t pos = 0;
    auto next = [&]() -> int { return pos < file.size() ? static_cast<unsigned char>(file[pos++]) : -1; };
    for (std::size_t n = 0; n < w.size(); ++n) {
        if (n > 0) next();
        for (std::size_t i = 0;; ++i) {
            const int b = next();
            if (b == -1) break;
            if (i < 20) w[n][i] = static_cast<std::uint16_t>(b < 0x20 ? 0x20 : b);
            if (b == 0x0D || b == 0x0A) break;
        }
    }
    return w;
}

bool only_cr_lf_ends(std::string_view f) {
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '\r' && i + 1 < f.size() && f[i + 1] != '\n') return false;
        if (f[i] == '\n' && (i == 0 || f[i - 1] != '\r')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    slogan_report rep;
    const slogan_lines w = read_advert(file, &rep);
    for (const auto& line : w)
        for (std::uint16_t c : line)
            if (c < 0x20 || c > 0xFF) std::abort();
    if (rep.converted) {
        for (const auto& line : w)
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line[i] < 0x80) continue;
                // A GB2312 character: both bytes, in their ranges.
                if (line[i] < 0xA1 || line[i] > 0xF7 || i + 1 == line.size()) std::abort();
                if (line[i + 1] < 0xA1 || line[i + 1] > 0xFE) std::abort();
                ++i;
            }
    } else {
        for (bool cut : rep.cut)
            if (cut) std::abort();
        if (only_cr_lf_ends(file) && !(w == dos_rule(file))) std::abort();
    }
    return 0;
}
