#include "draw/slogan.hpp"

#include "files/byte_reader.hpp"

namespace pagerid {

namespace {

constexpr int eof = -1;

// The loader over any source of bytes: next() gives a byte or eof;
// skip_line() passes the rest of a line and its end, false at the file's end.
template <class Source>
slogan_lines load(Source& in) {
    slogan_lines w;
    for (auto& line : w) line.fill(0x20);

    for (int n = 0; n < 4; ++n) {
        auto& line = w[std::size_t(n)];
        // The LF of a CR LF pair; with LF-only ends this eats a text byte.
        if (n > 0) in.next();
        for (int i = 0;; ++i) {
            // Past place 20 the bytes are dropped, up to and with the line end.
            if (i == slogan_line_len) {
                in.skip_line();
                break;
            }
            const int b = in.next();
            if (b == eof) break;
            line[std::size_t(i)] = static_cast<std::uint16_t>(b & 0xFF);
            if (b == 0x0D || b == 0x0A) break;
        }
    }

    // Control bytes, the stored line end among them, show as blanks.
    for (auto& line : w)
        for (auto& c : line)
            if (c < 0x20) c = 0x20;
    return w;
}

struct byte_source {
    const std::function<int()>& next_byte;
    int next() const { return next_byte(); }
    void skip_line() const {
        for (int b = next(); b != eof && b != 0x0D && b != 0x0A; b = next()) {
        }
    }
};

struct reader_source {
    byte_reader& in;
    int next() const { return in.next(); }
    void skip_line() const {
        if (in.skip_to("\r\n") != eof) in.next();
    }
};

}  // namespace

// No further than the fourth line's end, so a file of any size costs no
// more than its first four lines.
slogan_lines read_advert(const std::function<int()>& next_byte) {
    byte_source s{next_byte};
    return load(s);
}

slogan_lines read_advert(std::string_view file_bytes) {
    std::size_t pos = 0;
    return read_advert([&]() -> int {
        if (pos >= file_bytes.size()) return eof;
        return static_cast<unsigned char>(file_bytes[pos++]);
    });
}

slogan_lines read_advert(byte_reader& in) {
    reader_source s{in};
    return load(s);
}

}  // namespace pagerid
