#include "draw/slogan.hpp"

namespace pagerid {

namespace {
constexpr int eof = -1;
}  // namespace

// Byte by byte and no further than the fourth line's end, so a file of any
// size costs no more than its first four lines.
slogan_lines read_advert(const std::function<int()>& next_byte) {
    slogan_lines w;
    for (auto& line : w) line.fill(0x20);

    for (int n = 0; n < 4; ++n) {
        auto& line = w[std::size_t(n)];
        // The LF of a CR LF pair; with LF-only ends this eats a text byte.
        if (n > 0) next_byte();
        // Past place 20 the bytes are read and dropped, up to the line end.
        for (int i = 0;; i += i < slogan_line_len ? 1 : 0) {
            const int b = next_byte();
            if (b == eof) break;
            if (i < slogan_line_len) line[std::size_t(i)] = static_cast<std::uint16_t>(b & 0xFF);
            if (b == 0x0D || b == 0x0A) break;
        }
    }

    // Control bytes, the stored line end among them, show as blanks.
    for (auto& line : w)
        for (auto& c : line)
            if (c < 0x20) c = 0x20;
    return w;
}

slogan_lines read_advert(std::string_view file_bytes) {
    std::size_t pos = 0;
    return read_advert([&]() -> int {
        if (pos >= file_bytes.size()) return eof;
        return static_cast<unsigned char>(file_bytes[pos++]);
    });
}

slogan_lines read_advert(std::FILE* f) {
    std::fseek(f, 0, SEEK_SET);
    std::clearerr(f);
    // A read error ends the text as the end of the file does.
    return read_advert([f]() -> int {
        const int c = std::fgetc(f);
        return c == EOF ? eof : c;
    });
}

}  // namespace pagerid
