#include "draw/slogan.hpp"

#include <iconv.h>

#include <utility>
#include <cstdio>

#include "files/byte_reader.hpp"

namespace pagerid {

namespace {

constexpr int eof = -1;
constexpr int cr = 0x0D, lf = 0x0A;
constexpr char sub = 0x1A;
constexpr std::string_view bom_bytes = "\xEF\xBB\xBF";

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
// is read. A SUB (0x1A) as the file's last byte is the end-of-file mark of
// old editors, not text. Source: next() a byte or eof; peek() the same, left
// in place; skip_to_end() passes the rest of a line and takes its end byte,
// which it returns (eof at the file's end).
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
        if (end == eof) {
            if (!l.longer && !l.bytes.empty() && l.bytes.back() == sub) l.bytes.pop_back();
            break;
        }
        if (end == cr && n + 1 < raw.size() && in.peek() == lf) in.next();
    }
    return raw;
}

unsigned char at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The length of the well-formed UTF-8 sequence at s[i]: 1..4; 0 when the
// bytes are no such sequence; -1 when they start one that the string cuts.
int utf8_length(std::string_view s, std::size_t i) {
    const unsigned char b = at(s, i);
    if (b < 0x80) return 1;
    int n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b == 0xE0) n = 3, lo = 0xA0;  // no overlong forms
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

std::uint32_t code_point(std::string_view s, std::size_t i, int n) {
    static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t cp = at(s, i) & lead_bits[n];
    for (int k = 1; k < n; ++k) cp = cp << 6 | (at(s, i + std::size_t(k)) & 0x3Fu);
    return cp;
}

// GB2312 as the pager's font table holds it: a first byte 0xA1..0xF7 (rows
// 1..87), a second 0xA1..0xFE (columns 1..94). Bytes 0x80..0xA0 and 0xFF are
// in no GB2312 character, and 0xF8..0xFE start none the table holds.
bool gb_lead(unsigned char b) { return b >= 0xA1 && b <= 0xF7; }
bool gb_trail(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

// The bytes of the lines as looked at; line 1 without a byte order mark.
std::string_view text_of(const raw_lines& raw, std::size_t n, bool bom) {
    std::string_view s = raw[n].bytes;
    if (n == 0 && bom) s.remove_prefix(bom_bytes.size());
    return s;
}

// Every high byte in well-formed UTF-8 (a line cut short may end inside a
// sequence).
bool valid_utf8(const raw_lines& raw, bool bom) {
    for (std::size_t n = 0; n < raw.size(); ++n) {
        const std::string_view s = text_of(raw, n, bom);
        for (std::size_t i = 0; i < s.size();) {
            const int len = utf8_length(s, i);
            if (len == -1 && raw[n].longer) break;
            if (len <= 0) return false;
            i += std::size_t(len);
        }
    }
    return true;
}

// Every high byte in a GB2312 pair (a line cut short may end between the
// two bytes of one).
bool valid_gb2312(const raw_lines& raw, bool bom) {
    for (std::size_t n = 0; n < raw.size(); ++n) {
        const std::string_view s = text_of(raw, n, bom);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const unsigned char b = at(s, i);
            if (b < 0x80) continue;
            if (!gb_lead(b)) return false;
            if (i + 1 == s.size()) {
                if (!raw[n].longer) return false;
                break;
            }
            if (!gb_trail(at(s, ++i))) return false;
        }
    }
    return true;
}

bool ascii_only(const raw_lines& raw, bool bom) {
    for (std::size_t n = 0; n < raw.size(); ++n)
        for (const char c : text_of(raw, n, bom))
            if (static_cast<unsigned char>(c) >= 0x80) return false;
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

    std::optional<std::string> operator()(std::string_view ch) {
        if (cd_ == iconv_t(-1)) return std::nullopt;
        std::string in(ch);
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

// One character of a line as the pager gets it.
struct unit {
    std::size_t used = 0;  // bytes of the file; 0: the bytes looked at end inside it
    std::string out;       // its bytes in the pager, 1 or 2
    std::optional<slogan_change::kind> change;
    std::uint32_t code = 0;
};

unit blank_for(std::size_t used, slogan_change::kind k, std::uint32_t code) {
    return {used, " ", k, code};
}

// The character at s[i]; an invalid byte is one character of its own, so
// that what follows it is read as it stands.
unit next_gb2312(std::string_view s, std::size_t i, bool longer) {
    const unsigned char b = at(s, i);
    if (b < 0x20) return blank_for(1, slogan_change::kind::control, b);
    if (b < 0x80) return {1, std::string(1, char(b)), std::nullopt, 0};
    if (gb_lead(b)) {
        if (i + 1 == s.size() && longer) return {};
        if (i + 1 < s.size() && gb_trail(at(s, i + 1))) return {2, std::string(s.substr(i, 2)), std::nullopt, 0};
    }
    return blank_for(1, slogan_change::kind::invalid_byte, b);
}

unit next_utf8(std::string_view s, std::size_t i, bool longer, to_gb2312& conv) {
    const unsigned char b = at(s, i);
    const int n = utf8_length(s, i);
    if (n == -1 && longer) return {};
    if (n <= 0) return blank_for(1, slogan_change::kind::invalid_byte, b);
    if (n == 1) {
        if (b < 0x20) return blank_for(1, slogan_change::kind::control, b);
        return {1, std::string(1, char(b)), std::nullopt, 0};
    }
    const std::uint32_t cp = code_point(s, i, n);
    if (cp < 0xA0) return blank_for(std::size_t(n), slogan_change::kind::control, cp);  // the C1 controls
    const auto gb = conv(s.substr(i, std::size_t(n)));
    if (!gb) return blank_for(std::size_t(n), slogan_change::kind::not_in_gb2312, cp);
    return {std::size_t(n), *gb, std::nullopt, 0};
}

// A line's characters into the pager's 20 bytes, up to the first that does
// not fit.
std::string fill_line(std::string_view s, bool longer, slogan_encoding as, to_gb2312& conv,
                      slogan_line_report& rep) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const unit u = as == slogan_encoding::utf8 ? next_utf8(s, i, longer, conv) : next_gb2312(s, i, longer);
        if (u.used == 0) break;  // the line goes on past what was read
        if (out.size() + u.out.size() > std::size_t(slogan_line_len)) {
            // Blanks left out change nothing: the pager pads with blanks.
            rep.cut = longer || s.find_first_not_of(' ', i) != std::string_view::npos;
            break;
        }
        out += u.out;
        ++rep.kept_chars;
        if (u.change) rep.changes.push_back({*u.change, rep.kept_chars, u.code});
        i += u.used;
    }
    rep.cut = rep.cut || longer;
    rep.kept_bytes = int(out.size());
    return out;
}

// The reading, as asked or as auto tells it from the bytes, and why.
void choose(const slogan_choice& how, slogan_report& rep, bool ascii) {
    using enc = slogan_encoding;
    if (how.asked != enc::automatic) {
        rep.read_as = how.asked;
        rep.basis = slogan_basis::asked;
    } else if (rep.bom) {
        rep.read_as = enc::utf8;
        rep.basis = slogan_basis::bom;
    } else if (ascii) {
        rep.read_as = enc::gb2312;
        rep.basis = slogan_basis::plain;
    } else if (rep.valid_utf8 && rep.valid_gb2312) {
        rep.read_as = how.gb_locale ? enc::gb2312 : enc::utf8;
        rep.basis = slogan_basis::locale;
    } else if (rep.valid_utf8) {
        rep.read_as = enc::utf8;
        rep.basis = slogan_basis::only_utf8;
    } else {
        rep.read_as = enc::gb2312;
        rep.basis = rep.valid_gb2312 ? slogan_basis::only_gb2312 : slogan_basis::neither;
    }
}

template <class Source>
slogan_lines load(Source& in, const slogan_choice& how, slogan_report* report) {
    const raw_lines raw = take_lines(in);
    slogan_report rep;
    rep.bom = std::string_view(raw[0].bytes).substr(0, bom_bytes.size()) == bom_bytes;
    rep.valid_utf8 = valid_utf8(raw, rep.bom);
    rep.valid_gb2312 = valid_gb2312(raw, rep.bom);
    choose(how, rep, ascii_only(raw, rep.bom));

    slogan_lines w;
    to_gb2312 conv;
    for (std::size_t n = 0; n < w.size(); ++n) {
        auto& line = w[n];
        line.fill(0x20);
        const std::string bytes = fill_line(text_of(raw, n, rep.bom), raw[n].longer, rep.read_as, conv, rep.lines[n]);
        for (std::size_t i = 0; i < bytes.size(); ++i) line[i] = at(bytes, i);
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

std::string hex(const char* format, std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, unsigned(v));
    return buf;
}

// A changed character as the user is told of it.
std::string changed_char(const slogan_change& c) {
    switch (c.what) {
        case slogan_change::kind::control:
            if (c.code == 0x00) return "NUL";
            if (c.code == 0x09) return "TAB";
            return hex(c.code < 0x80 ? "0x%02X" : "U+%04X", c.code);
        case slogan_change::kind::invalid_byte: return hex("0x%02X", c.code);
        case slogan_change::kind::not_in_gb2312: return hex("U+%04X", c.code);
    }
    return {};
}

// What the changes of one kind were, in the singular and the plural.
std::pair<std::string, std::string> kind_name(slogan_change::kind k, slogan_encoding as) {
    const std::string reading = as == slogan_encoding::utf8 ? "UTF-8" : "GB2312";
    switch (k) {
        case slogan_change::kind::control: return {"a control character", "control characters"};
        case slogan_change::kind::invalid_byte:
            return {"an invalid " + reading + " byte",
                    "invalid " + reading + " bytes"};
        case slogan_change::kind::not_in_gb2312:
            return {"a character GB2312 lacks", "characters GB2312 lack"};
    }
    return {};
}

// One clause per kind of change, its characters in order ("control
// characters made blanks: NUL at character 2, TAB at character 4"), then
// the cut.
std::string line_warning(const slogan_line_report& l, slogan_encoding as) {
    std::string out;
    auto clause = [&out](const std::string& c) { out += (out.empty() ? "" : "; ") + c; };
    for (const auto k : {slogan_change::kind::control, slogan_change::kind::invalid_byte,
                         slogan_change::kind::not_in_gb2312}) {
        std::string list;
        int count = 0;
        for (const auto& c : l.changes)
            if (c.what == k) {
                list += (count++ ? ", " : "") + changed_char(c) + " at character " + std::to_string(c.at);
            }
        if (count == 0) continue;
        const auto [one, many] = kind_name(k, as);
        clause(count == 1 ? one + " made a blank: " + list : many + " made blanks: " + list);
    }
    if (l.cut)
        clause("longer than the pager's 20 bytes: cut after character " + std::to_string(l.kept_chars) + " (" +
               std::to_string(l.kept_bytes) + " bytes), the rest left out");
    return out;
}

// The line on the reading, or nothing when there was no choice to say.
std::string reading_notice(const slogan_report& r) {
    const bool utf8 = r.read_as == slogan_encoding::utf8;
    switch (r.basis) {
        case slogan_basis::plain:
        case slogan_basis::only_utf8:
        case slogan_basis::only_gb2312: return {};
        case slogan_basis::locale:
            return utf8 ? "valid as UTF-8 and as GB2312: read as UTF-8, the locale's character set "
                          "(--slogan-encoding=gb2312 reads it as GB2312)"
                        : "valid as UTF-8 and as GB2312: read as GB2312, the locale's character set "
                          "(--slogan-encoding=utf-8 reads it as UTF-8)";
        case slogan_basis::neither:
            return "neither UTF-8 nor GB2312: read as GB2312, an invalid byte made a blank";
        case slogan_basis::bom:
            if (r.valid_utf8) return {};
            return std::string("starts with a UTF-8 byte order mark but is not UTF-8: read as UTF-8, an invalid "
                               "byte made a blank") +
                   (r.valid_gb2312 ? " (it is valid GB2312: --slogan-encoding=gb2312 reads it so)" : "");
        case slogan_basis::asked:
            if (utf8 && !r.valid_utf8)
                return std::string("not UTF-8: read as UTF-8 as --slogan-encoding=utf-8 asks, an invalid byte "
                                   "made a blank") +
                       (r.valid_gb2312 ? " (it is valid GB2312: --slogan-encoding=gb2312 reads it so)" : "");
            if (!utf8 && !r.valid_gb2312)
                return std::string("not GB2312: read as GB2312 as --slogan-encoding=gb2312 asks, an invalid byte "
                                   "made a blank") +
                       (r.valid_utf8 ? " (it is valid UTF-8: --slogan-encoding=utf-8 reads it so)" : "");
            return {};
    }
    return {};
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

bool is_gb_charset(std::string_view codeset) {
    std::string n;
    for (const char c : codeset)
        if (c != '-' && c != '_') n += upper(c);
    for (const char* gb : {"GB2312", "EUCCN", "GBK", "CP936", "GB18030"})
        if (n == gb) return true;
    return false;
}

slogan_lines read_advert(const std::function<int()>& next_byte, const slogan_choice& how, slogan_report* report) {
    byte_source s{next_byte};
    return load(s, how, report);
}

slogan_lines read_advert(std::string_view file_bytes, const slogan_choice& how, slogan_report* report) {
    std::size_t pos = 0;
    return read_advert(
        [&]() -> int {
            if (pos >= file_bytes.size()) return eof;
            return static_cast<unsigned char>(file_bytes[pos++]);
        },
        how, report);
}

slogan_lines read_advert(byte_reader& in, const slogan_choice& how, slogan_report* report) {
    reader_source s{in};
    return load(s, how, report);
}

std::string slogan_warnings(const slogan_report& report) {
    std::string out;
    if (const std::string notice = reading_notice(report); !notice.empty())
        out += "pagerid: slogan.txt: " + notice + "\n";
    for (std::size_t n = 0; n < report.lines.size(); ++n)
        if (const std::string w = line_warning(report.lines[n], report.read_as); !w.empty())
            out += "pagerid: slogan.txt line " + std::to_string(n + 1) + ": " + w + "\n";
    return out;
}

}  // namespace pagerid
