#include "draw/slogan.hpp"

#include <iconv.h>

#include <optional>

#include "files/byte_reader.hpp"

namespace pagerid {

namespace {

constexpr int eof = -1;
constexpr int cr = 0x0D, lf = 0x0A;

// The bytes of a line that are looked at; the rest is passed unread. In
// UTF-8 a character takes at most 4 bytes and gives at least one byte of
// GB2312, so this is more than 20 places need, byte order mark included.
constexpr std::size_t kept = 96;

struct raw_line {
    std::string bytes;    // up to kept bytes, without the line end
    bool longer = false;  // the line went on past them
};
using raw_lines = std::array<raw_line, 4>;

// The first four lines of the file. A line ends at CR, LF or CR LF; the LF
// of a CR LF pair is taken with the CR. Nothing after the fourth line's end
// is read. Source: next() a byte or eof; peek() the same, left in place;
// skip_to_end() passes the rest of a line and takes its end byte, which it
// returns (eof at the file's end).
template <class Source>
raw_lines take_lines(Source& in) {
    raw_lines raw;
    for (std::size_t n = 0; n < raw.size(); ++n) {
        raw_line& l = raw[n];
        int end = eof;
        for (;;) {
            if (l.bytes.size() == kept) {
                const int p = in.peek();
                l.longer = p != eof && p != cr && p != lf;
                end = in.skip_to_end();
                break;
            }
            const int b = in.next();
            if (b == eof) break;
            if (b == cr || b == lf) {
                end = b;
                break;
            }
            l.bytes += static_cast<char>(b);
        }
        if (end == eof) break;
        if (end == cr && n + 1 < raw.size() && in.peek() == lf) in.next();
    }
    return raw;
}

unsigned char at(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The length of the well-formed UTF-8 sequence at s[i]: 1..4; 0 when the
// bytes are no such sequence; -1 when they start one that the string cuts.
int utf8_length(const std::string& s, std::size_t i) {
    const unsigned char b = at(s, i);
    if (b < 0x80) return 1;
    int n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b == 0xE0) n = 3, lo = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC) n = 3;
    else if (b == 0xED) n = 3, hi = 0x9F;  // no surrogates
    else if (b >= 0xEE && b <= 0xEF) n = 3;
    else if (b == 0xF0) n = 4, lo = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) n = 4;
    else if (b == 0xF4) n = 4, hi = 0x8F;  // up to U+10FFFF
    else return 0;
    for (int k = 1; k < n; ++k) {
        if (i + std::size_t(k) >= s.size()) return -1;
        const unsigned char c = at(s, i + std::size_t(k));
        if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return 0;
    }
    return n;
}

bool has_bom(const raw_lines& raw) { return raw[0].bytes.compare(0, 3, "\xEF\xBB\xBF") == 0; }

// Every high byte in sequences of UTF-8 (a line cut short may end inside
// one), and at least one such sequence.
bool is_utf8(const raw_lines& raw) {
    bool multi = false;
    for (const auto& l : raw)
        for (std::size_t i = 0; i < l.bytes.size();) {
            const int n = utf8_length(l.bytes, i);
            if (n == -1 && l.longer) break;
            if (n <= 0) return false;
            multi = multi || n > 1;
            i += std::size_t(n);
        }
    return multi;
}

// Every high byte in a GB2312 pair: a first byte 0xA1..0xF7, a second
// 0xA1..0xFE. Bytes 0x80..0xA0 and 0xFF are in no GB2312 character.
bool is_gb2312(const raw_lines& raw) {
    for (const auto& l : raw)
        for (std::size_t i = 0; i < l.bytes.size(); ++i) {
            const unsigned char b = at(l.bytes, i);
            if (b < 0x80) continue;
            if (b < 0xA1 || b > 0xF7) return false;
            if (i + 1 == l.bytes.size()) {
                if (!l.longer) return false;
                break;  // its second byte lies past what was read
            }
            const unsigned char t = at(l.bytes, ++i);
            if (t < 0xA1 || t > 0xFE) return false;
        }
    return true;
}

// One character to GB2312; nothing when GB2312 lacks it.
class to_gb2312 {
public:
    to_gb2312() : cd_(iconv_open("GB2312", "UTF-8")) {}
    ~to_gb2312() {
        if (cd_ != iconv_t(-1)) iconv_close(cd_);
    }
    to_gb2312(const to_gb2312&) = delete;
    to_gb2312& operator=(const to_gb2312&) = delete;

    std::optional<std::string> operator()(const std::string& ch) {
        if (cd_ == iconv_t(-1)) return std::nullopt;
        std::string in = ch;
        char out[8];
        char* ip = in.data();
        char* op = out;
        std::size_t il = in.size(), ol = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &ip, &il, &op, &ol) == std::size_t(-1) || il != 0) return std::nullopt;
        return std::string(out, std::size_t(op - out));
    }

private:
    iconv_t cd_;
};

// A line of UTF-8 as GB2312 bytes, at most 20 of them; cut tells whether
// any of its text was left out.
std::string convert_line(const raw_line& l, std::size_t from, to_gb2312& conv, bool& cut) {
    std::string out;
    cut = false;
    std::size_t i = from;
    while (i < l.bytes.size()) {
        const int n = utf8_length(l.bytes, i);
        if (n == -1) break;  // the line goes on past what was read: cut below
        std::string gb;
        if (n == 1) {
            gb = l.bytes.substr(i, 1);
        } else {
            // A byte that is no UTF-8 (after a byte order mark) or a
            // character GB2312 lacks: a blank.
            const auto c = n > 1 ? conv(l.bytes.substr(i, std::size_t(n))) : std::nullopt;
            gb = c ? *c : std::string(" ");
        }
        if (out.size() + gb.size() > std::size_t(slogan_line_len)) {
            cut = true;
            return out;
        }
        out += gb;
        i += std::size_t(n > 0 ? n : 1);
    }
    cut = l.longer;
    return out;
}

template <class Source>
slogan_lines load(Source& in, slogan_report* report) {
    const raw_lines raw = take_lines(in);
    const bool bom = has_bom(raw);
    const bool utf8 = bom || (is_utf8(raw) && !is_gb2312(raw));
    slogan_report rep;
    rep.converted = utf8;

    slogan_lines w;
    to_gb2312 conv;
    for (std::size_t n = 0; n < w.size(); ++n) {
        auto& line = w[n];
        line.fill(0x20);
        std::string bytes;
        if (utf8) bytes = convert_line(raw[n], n == 0 && bom ? 3 : 0, conv, rep.cut[n]);
        else bytes = raw[n].bytes.substr(0, std::size_t(slogan_line_len));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Control bytes show as blanks.
            const auto c = at(bytes, i);
            line[i] = c < 0x20 ? std::uint16_t{0x20} : std::uint16_t{c};
        }
    }
    if (report) *report = rep;
    return w;
}

struct byte_source {
    const std::function<int()>& next_byte;
    int held = eof - 1;  // a byte peeked at, or none
    int next() {
        if (held != eof - 1) {
            const int b = held;
            held = eof - 1;
            return b;
        }
        return next_byte();
    }
    int peek() {
        if (held == eof - 1) held = next_byte();
        return held;
    }
    int skip_to_end() {
        for (;;) {
            const int b = next();
            if (b == eof || b == cr || b == lf) return b;
        }
    }
};

struct reader_source {
    byte_reader& in;
    int next() { return in.next(); }
    int peek() { return in.peek(); }
    int skip_to_end() { return in.skip_to("\r\n") == eof ? eof : in.next(); }
};

}  // namespace

// No further than the fourth line's end, so a file of any size costs no
// more than its first four lines.
slogan_lines read_advert(const std::function<int()>& next_byte, slogan_report* report) {
    byte_source s{next_byte};
    return load(s, report);
}

slogan_lines read_advert(std::string_view file_bytes, slogan_report* report) {
    std::size_t pos = 0;
    return read_advert(
        [&]() -> int {
            if (pos >= file_bytes.size()) return eof;
            return static_cast<unsigned char>(file_bytes[pos++]);
        },
        report);
}

slogan_lines read_advert(byte_reader& in, slogan_report* report) {
    reader_source s{in};
    return load(s, report);
}

std::string slogan_warnings(const slogan_report& report) {
    std::string out;
    for (std::size_t n = 0; n < report.cut.size(); ++n)
        if (report.cut[n])
            out += "pagerid: slogan.txt line " + std::to_string(n + 1) +
                   " is longer than the pager's 20 bytes in GB2312; the rest of it is left out\n";
    return out;
}

}  // namespace pagerid
