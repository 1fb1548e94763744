#include "draw/slogan_reader.hpp"

#include "platform/byte_reader.hpp"
#include "settings/record.hpp"

namespace pagerid {

namespace {
constexpr int line_len = 20;
constexpr int eof = -1;
}  // namespace

void read_advert(byte_reader& in, settings_record& rec) {
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < line_len; ++i) rec.welcome(n)[i] = 0x20;

    for (int n = 0; n < 4; ++n) {
        // The LF of a CR LF pair; with LF-only ends this eats a text byte.
        if (n > 0) in.next();
        for (int i = 0;; ++i) {
            // Past place 20 the bytes are dropped up to the line end, which
            // is taken with them.
            if (i == line_len) {
                if (in.skip_to("\r\n") != eof) in.next();
                break;
            }
            const int b = in.next();
            if (b == eof) break;
            rec.welcome(n)[i] = static_cast<std::uint16_t>(b & 0xFF);
            if (b == 0x0D || b == 0x0A) break;
        }
    }

    // Control bytes, the stored line end among them, show as blanks.
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < line_len; ++i)
            if (rec.welcome(n)[i] < 0x20) rec.welcome(n)[i] = 0x20;
}

}  // namespace pagerid
