#include "draw/slogan.hpp"

#include <cstdio>

#include "settings/record.hpp"
#include "shell/app.hpp"

namespace pagerid {

namespace {
constexpr int line_len = 20;
constexpr int eof = -1;
}  // namespace

// Byte by byte and no further than the fourth line's end, so a file of any
// size costs no more than its first four lines.
void read_advert(const std::function<int()>& next_byte, settings_record& rec) {
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < line_len; ++i) rec.welcome(n)[i] = 0x20;

    for (int n = 0; n < 4; ++n) {
        // The LF of a CR LF pair; with LF-only ends this eats a text byte.
        if (n > 0) next_byte();
        // Past place 20 the bytes are read and dropped, up to the line end.
        for (int i = 0;; i += i < line_len ? 1 : 0) {
            const int b = next_byte();
            if (b == eof) break;
            if (i < line_len) rec.welcome(n)[i] = static_cast<std::uint16_t>(b & 0xFF);
            if (b == 0x0D || b == 0x0A) break;
        }
    }

    // Control bytes, the stored line end among them, show as blanks.
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < line_len; ++i)
            if (rec.welcome(n)[i] < 0x20) rec.welcome(n)[i] = 0x20;
}

void read_advert(std::string_view file_bytes, settings_record& rec) {
    std::size_t pos = 0;
    read_advert(
        [&]() -> int {
            if (pos >= file_bytes.size()) return eof;
            return static_cast<unsigned char>(file_bytes[pos++]);
        },
        rec);
}

void read_advert(app& a) {
    std::FILE* f = a.files.fp_txt.get();
    if (!f) return;
    a.files.lg = 0;
    std::fseek(f, a.files.lg, SEEK_SET);
    std::clearerr(f);
    // A read error ends the text as the end of the file does.
    read_advert(
        [f]() -> int {
            const int c = std::fgetc(f);
            return c == EOF ? eof : c;
        },
        a.rec);
}

}  // namespace pagerid
