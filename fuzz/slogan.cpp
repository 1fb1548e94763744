// Any bytes as slogan.txt, in the reading the first byte asks for (auto,
// GB2312 or UTF-8, under a GB locale or not):
// - four lines of printable bytes and whole GB2312 characters, always;
// - the reading is the one the rules give for the file's bytes, judged here
//   apart from the loader (glibc's UTF-8 decoder, a pair scan for GB2312);
// - a line the report says nothing of holds the file's line as it stands
//   (GB2312) or as iconv converts it whole (UTF-8);
// - every line the report holds a change or a cut of is said once;
// - a GB2312 file with CR LF ends loads as the pager's CR LF files were made
//   for: one byte passed after each line end, 20 bytes kept, a character
//   that place 20 would split left out.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "draw/slogan.hpp"

using namespace pagerid;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool high(unsigned char c) { return c >= 0x80; }

// The first four lines, each ending at CR LF, LF or CR; a SUB that ends the
// file is no text.
std::vector<std::string> lines_of(std::string_view f) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (out.size() < 4 && i <= f.size()) {
        const std::size_t end = f.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            std::string last(f.substr(i));
            if (!last.empty() && last.back() == '\x1A') last.pop_back();
            out.push_back(last);
            break;
        }
        out.emplace_back(f.substr(i, end - i));
        i = end + (f.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        if (i == f.size()) break;
    }
    while (out.size() < 4) out.emplace_back();
    return out;
}

std::optional<std::string> convert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) std::abort();
    std::string src = in, out(in.size() * 4 + 8, '\0');
    char* ip = src.data();
    char* op = out.data();
    std::size_t il = src.size(), ol = out.size();
    const bool ok = iconv(cd, &ip, &il, &op, &ol) != std::size_t(-1) && il == 0;
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(out.size() - ol);
    return out;
}

bool gb2312_pairs(const std::string& s) {
    bool lead = false;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (lead) {
            if (c < 0xA1 || c == 0xFF) return false;
            lead = false;
        } else if (high(c)) {
            if (c < 0xA1 || c > 0xF7) return false;
            lead = true;
        }
    }
    return !lead;
}

// As the pager's CR LF files were made for; then a lead byte at place 20 is
// no character.
slogan_lines skip_one_rule(std::string_view file) {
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
    for (auto& line : w)
        for (std::size_t i = 0; i < line.size(); ++i)
            if (line[i] >= 0x80 && ++i == line.size()) line[i - 1] = 0x20;
    return w;
}

bool only_cr_lf_ends(std::string_view f) {
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '\r' && i + 1 < f.size() && f[i + 1] != '\n') return false;
        if (f[i] == '\n' && (i == 0 || f[i - 1] != '\r')) return false;
    }
    return true;
}

// A line's text up to 20 bytes as the pager holds it, blanks after.
std::string padded(std::string s) {
    while (s.size() > 20 && s.back() == ' ') s.pop_back();
    if (s.size() > 20) std::abort();
    s.resize(20, ' ');
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static constexpr slogan_encoding asked[] = {slogan_encoding::automatic, slogan_encoding::gb2312,
                                                slogan_encoding::utf8};
    const slogan_choice how{asked[data[0] % 3], (data[0] & 4) != 0};
    const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
    slogan_report rep;
    const slogan_lines w = read_advert(file, how, &rep);

    for (const auto& line : w)
        for (std::size_t i = 0; i < line.size(); ++i) {
            check(line[i] >= 0x20 && line[i] <= 0xFF);
            if (line[i] < 0x80) continue;
            // A GB2312 character: both bytes, in their ranges.
            check(line[i] >= 0xA1 && line[i] <= 0xF7 && i + 1 < line.size());
            ++i;
            check(line[i] >= 0xA1 && line[i] <= 0xFE);
        }
    check(rep.read_as != slogan_encoding::automatic);

    std::vector<std::string> lines = lines_of(file);
    const bool bom = lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0;
    check(rep.bom == bom);
    if (bom) lines[0].erase(0, 3);

    // The reading, where the loader looks at every byte of the lines.
    bool short_lines = true, ascii = true, utf8 = true, gb = true;
    for (const auto& l : lines) {
        short_lines = short_lines && l.size() <= 90;
        for (const char c : l) ascii = ascii && !high(static_cast<unsigned char>(c));
        utf8 = utf8 && convert("UTF-32LE", "UTF-8", l).has_value();
        gb = gb && gb2312_pairs(l);
    }
    if (how.asked != slogan_encoding::automatic) {
        check(rep.read_as == how.asked && rep.basis == slogan_basis::asked);
    } else if (short_lines) {
        const slogan_basis want = bom              ? slogan_basis::bom
                                  : ascii          ? slogan_basis::plain
                                  : utf8 && gb     ? slogan_basis::locale
                                  : utf8           ? slogan_basis::only_utf8
                                  : gb             ? slogan_basis::only_gb2312
                                                   : slogan_basis::neither;
        check(rep.basis == want);
        const bool as_utf8 = bom || (utf8 && (!gb || !how.gb_locale) && !ascii);
        check(rep.read_as == (as_utf8 ? slogan_encoding::utf8 : slogan_encoding::gb2312));
    }
    if (short_lines) check(rep.valid_utf8 == utf8 && rep.valid_gb2312 == gb);

    // Nothing said of a line: it stands as the file has it.
    const std::string said = slogan_warnings(rep);
    for (std::size_t n = 0; n < 4; ++n) {
        const slogan_line_report& l = rep.lines[n];
        const std::string tag = "pagerid: slogan.txt line " + std::to_string(n + 1) + ": ";
        const std::size_t at = said.find(tag);
        const bool silent = l.changes.empty() && !l.cut;
        check(silent == (at == std::string::npos));
        if (!silent) check(said.find(tag, at + 1) == std::string::npos);
        int last = 0;
        for (const auto& c : l.changes) {
            check(c.at > last && c.at <= l.kept_chars);
            last = c.at;
        }
        check(l.kept_bytes <= 20);
        if (!silent || lines[n].size() > 90) continue;
        std::string pager;
        for (std::uint16_t c : w[n]) pager += static_cast<char>(c);
        if (rep.read_as == slogan_encoding::gb2312) {
            check(padded(lines[n]) == pager);
        } else {
            const auto converted = convert("GB2312", "UTF-8", lines[n]);
            check(converted.has_value() && padded(*converted) == pager);
        }
    }
    for (std::size_t k = 0; k < said.size(); k = said.find('\n', k) + 1)
        check(said.compare(k, 19, "pagerid: slogan.txt") == 0 && said.find('\n', k) != std::string::npos);

    if (rep.read_as == slogan_encoding::gb2312 && !bom && only_cr_lf_ends(file)) {
        bool invalid = false;
        for (const auto& l : rep.lines)
            for (const auto& c : l.changes) invalid = invalid || c.what == slogan_change::kind::invalid_byte;
        if (!invalid) check(w == skip_one_rule(file));
    }
    return 0;
}
