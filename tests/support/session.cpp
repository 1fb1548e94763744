#include "support/session.hpp"

#include <cstdio>
#include <sstream>

#include "shell/shell.hpp"

namespace pagerid::test {

session::session() {
    log_path = (dir.path() / "events.log").string();
    r.log.open(log_path);
}

void session::plug(parallel_port& writer) { r.plug_writer(writer); }

void session::claim_first_port() {
    r.a.lpt.lpt_num = 1;
    r.a.lpt.lptdata = 0x378;
    r.a.lpt.lptstat = 0x379;
}

int session::run(std::string_view keys) {
    r.keys(keys);
    code = prcadd(r.a);
    return code;
}

void session::draw_screen() { draw_main_screen(r.a); }

std::string session::log() const {
    const auto b = read_file(log_path);
    return {b.begin(), b.end()};
}

int session::count(std::string_view needle) const {
    const std::string l = log();
    int n = 0;
    for (auto p = l.find(needle); p != std::string::npos; p = l.find(needle, p + 1)) ++n;
    return n;
}

std::vector<std::string> lines_before_bells(const session& f) {
    std::vector<std::string> out;
    std::string last;
    for (const auto& l : f.lines()) {
        if (l == "bell") out.push_back(last);
        else last = l;
    }
    return out;
}

std::vector<std::string> session::lines() const {
    const auto b = read_file(log_path);
    std::istringstream in(std::string(b.begin(), b.end()));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

namespace {

// The log's quoting undone: \xHH back to the byte.
std::string unquote(std::string_view q) {
    std::string out;
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (q[i] == '\\' && i + 3 < q.size() && q[i + 1] == 'x') {
            out += static_cast<char>(std::stoi(std::string(q.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            out += q[i];
        }
    }
    return out;
}

}  // namespace

std::vector<text_event> session::texts(std::size_t from) const {
    std::vector<text_event> out;
    const auto ls = lines();
    for (std::size_t i = from; i < ls.size(); ++i) {
        const std::string& l = ls[i];
        text_event e;
        int n = 0;
        if (std::sscanf(l.c_str(), "text %d %d %d \"%n", &e.x, &e.y, &e.color, &n) != 3 || n == 0)
            continue;
        e.bytes = unquote(std::string_view(l).substr(std::size_t(n), l.size() - std::size_t(n) - 1));
        out.push_back(e);
    }
    return out;
}

int session::bells(std::size_t from) const {
    const auto ls = lines();
    int n = 0;
    for (std::size_t i = from; i < ls.size(); ++i) n += ls[i] == "bell";
    return n;
}

bool frame_is(const framebuffer& g, int field, look l) {
    const box b = field_box(field);
    const int first = l == look::raised ? 15 : 8;   // top and left
    const int second = l == look::raised ? 8 : 15;  // bottom and right
    const int mx = (b.l + b.r) / 2, my = (b.t + b.b) / 2;
    return g.getpixel(b.l, b.t) == first && g.getpixel(mx, b.t) == first &&
           g.getpixel(b.l, my) == first && g.getpixel(mx, b.b) == second &&
           g.getpixel(b.r, my) == second && g.getpixel(b.r, b.b) == second &&
           // The two corners shared by both colours end in the second one.
           g.getpixel(b.r, b.t) == second && g.getpixel(b.l, b.b) == second;
}

bool cell_shows(const framebuffer& g, int x, int y, char ch, int ink, int paper) {
    const std::uint8_t* glyph = font8x8_glyph(static_cast<std::uint8_t>(ch));
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
            const bool set = (glyph[row] >> (7 - col)) & 1;
            if (g.getpixel(x + col, y + row) != (set ? ink : paper)) return false;
        }
    return true;
}

bool all_colour(const framebuffer& g, int x1, int y1, int x2, int y2, int c) {
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x)
            if (g.getpixel(x, y) != c) return false;
    return true;
}

}  // namespace pagerid::test
