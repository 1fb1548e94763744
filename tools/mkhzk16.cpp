// mkhzk16: builds the 16 x 16 font file hzk16 from GNU Unifont's .hex file.
//
//   mkhzk16 [input.hex] [output]      (defaults: Debian's unifont.hex, ./hzk16)
//
// The file holds one 32-byte record for every GB2312 code of rows 0xA1..0xF7
// and columns 0xA1..0xFE, in that order: byte 2r the left 8 dots of dot row r,
// byte 2r + 1 the right 8, bit 7 leftmost. Codes that GB2312 leaves empty or
// that Unifont has no glyph for stay blank. Half-width glyphs (8 x 16) are
// centred in the cell.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pagerid {

namespace {

constexpr const char* default_input = "/usr/share/unifont/unifont.hex";
constexpr const char* default_output = "hzk16";
constexpr int first_row = 0xA1, last_row = 0xF7;
constexpr int first_col = 0xA1, last_col = 0xFE;
constexpr std::size_t rows = last_row - first_row + 1;
constexpr std::size_t cols = last_col - first_col + 1;
constexpr std::size_t record_size = 32;

enum exit_code { ok = 0, failed = 1, bad_usage = 2 };

using glyph16 = std::array<std::uint16_t, 16>;  // one word per dot row, bit 15 leftmost

int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
}

bool parse_hex(std::string_view s, std::uint32_t& out) {
    if (s.empty() || s.size() > 8) return false;
    out = 0;
    for (char ch : s) {
        const int v = hex_value(ch);
        if (v < 0) return false;
        out = out << 4 | std::uint32_t(v);
    }
    return true;
}

// One line "CODE:DOTS". Glyphs of other widths than 8 and 16 have no place
// in a 16 x 16 cell and are skipped (has_glyph false).
bool parse_line(std::string_view line, std::uint32_t& code, glyph16& g, bool& has_glyph) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || !parse_hex(line.substr(0, colon), code)) return false;
    const std::string_view dots = line.substr(colon + 1);
    for (char ch : dots)
        if (hex_value(ch) < 0) return false;
    has_glyph = dots.size() == 32 || dots.size() == 64;
    if (!has_glyph) return !dots.empty();
    const std::size_t per_row = dots.size() / 16;  // 2 or 4 hex digits
    for (std::size_t r = 0; r < 16; ++r) {
        std::uint32_t v = 0;
        parse_hex(dots.substr(r * per_row, per_row), v);
        g[r] = static_cast<std::uint16_t>(per_row == 2 ? v << 4 : v);
    }
    return true;
}

bool load_unifont(const std::string& path, std::unordered_map<std::uint32_t, glyph16>& glyphs,
                  std::string& err) {
    std::ifstream in(path);
    if (!in) {
        err = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    for (long n = 1; std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::uint32_t code = 0;
        glyph16 g{};
        bool has_glyph = false;
        if (!parse_line(line, code, g, has_glyph)) {
            err = path + ":" + std::to_string(n) + ": not a Unifont line (CODE:HEXDOTS)";
            return false;
        }
        if (has_glyph) glyphs[code] = g;
    }
    if (in.bad()) {
        err = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

struct iconv_handle {
    iconv_t cd;
    ~iconv_handle() {
        if (cd != iconv_t(-1)) iconv_close(cd);
    }
};

// The Unicode code point of a GB2312 code, or false when it has none.
bool gb2312_to_unicode(iconv_t cd, std::uint8_t hi, std::uint8_t lo, std::uint32_t& cp) {
    char in[2] = {static_cast<char>(hi), static_cast<char>(lo)};
    unsigned char out[4] = {};
    char* ip = in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t il = sizeof in, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &ip, &il, &op, &ol) == std::size_t(-1) || il != 0 || ol != 0) return false;
    cp = std::uint32_t(out[0]) | std::uint32_t(out[1]) << 8 | std::uint32_t(out[2]) << 16 |
         std::uint32_t(out[3]) << 24;
    return true;
}

bool build_font(const std::unordered_map<std::uint32_t, glyph16>& glyphs,
                std::vector<std::uint8_t>& font, std::size_t& drawn, std::string& err) {
    iconv_handle h{iconv_open("UTF-32LE", "GB2312")};
    if (h.cd == iconv_t(-1)) {
        err = std::string("iconv cannot convert GB2312 to UTF-32LE: ") + std::strerror(errno);
        return false;
    }
    font.assign(rows * cols * record_size, 0);
    drawn = 0;
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            std::uint32_t cp = 0;
            if (!gb2312_to_unicode(h.cd, static_cast<std::uint8_t>(first_row + r),
                                   static_cast<std::uint8_t>(first_col + c), cp))
                continue;
            const auto it = glyphs.find(cp);
            if (it == glyphs.end()) continue;
            std::uint8_t* rec = font.data() + (r * cols + c) * record_size;
            for (std::size_t y = 0; y < 16; ++y) {
                rec[2 * y] = static_cast<std::uint8_t>(it->second[y] >> 8);
                rec[2 * y + 1] = static_cast<std::uint8_t>(it->second[y]);
            }
            ++drawn;
        }
    return true;
}

// Written beside the target and renamed over it, so an interrupted run never
// leaves a half-written font behind.
bool write_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      std::string& err) {
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        err = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    const auto fail = [&](int e) {
        err = "cannot write " + path + ": " + std::strerror(e);
        ::unlink(tmp.c_str());
        return false;
    };
    if (fchmod(fd, 0644) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(e);
        }
        done += std::size_t(n);
    }
    if (fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        return fail(e);
    }
    if (::close(fd) != 0) return fail(errno);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
    return true;
}

int run(int argc, char** argv) {
    if (argc > 3 || (argc > 1 && (std::strcmp(argv[1], "-h") == 0 ||
                                  std::strcmp(argv[1], "--help") == 0))) {
        std::fprintf(argc > 3 ? stderr : stdout,
                     "usage: mkhzk16 [input.hex] [output]\n"
                     "  builds the 16 x 16 GB2312 font file from GNU Unifont\n"
                     "  (defaults: %s, ./%s)\n",
                     default_input, default_output);
        return argc > 3 ? bad_usage : ok;
    }
    const std::string input = argc > 1 ? argv[1] : default_input;
    const std::string output = argc > 2 ? argv[2] : default_output;

    std::string err;
    std::unordered_map<std::uint32_t, glyph16> glyphs;
    std::vector<std::uint8_t> font;
    std::size_t drawn = 0;
    if (!load_unifont(input, glyphs, err) || !build_font(glyphs, font, drawn, err) ||
        !write_atomically(output, font, err)) {
        std::fprintf(stderr, "mkhzk16: %s\n", err.c_str());
        if (input == default_input && err.find(default_input) != std::string::npos)
            std::fprintf(stderr, "mkhzk16: install Debian's unifont package, or name a .hex file\n");
        return failed;
    }
    std::printf("mkhzk16: wrote %s: %zu of %zu codes have a glyph\n", output.c_str(), drawn,
                rows * cols);
    return ok;
}

}  // namespace

}  // namespace pagerid

int main(int argc, char** argv) { return pagerid::run(argc, argv); }
