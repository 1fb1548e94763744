// The whole program in-process on a headless screen, the virtual clock and a
// simulated writer, fed by a key source that looks at the machine before
// every key the program reads. The soak test and the key-stream fuzzer share
// it; it needs nothing but the system's own libraries.
//
// What is checked, and when:
//
// At every key read, whatever the program is doing (command loop, numeric
// entry, a refusal or a message waiting for its key, the exit prompt):
//   - the focus is a field (0..6, 8..12) and the marker was last drawn there
//     (cur_old == cur);
//   - exactly one value box is sunken, the focused one: its top-left corner
//     is dark grey (8) and its bottom-right corner white (15); every other
//     box is raised (top-left 15, bottom-right 8);
//   - every setting is a value the form can produce (see domain_error);
//   - both EEPROM images keep their high halves 0.
// None of these has an in-between state at a key read: the loops that run
// cur through every field never read a key, and a refused move or entry
// waits with cur unchanged.
//
// At a rest read, i.e. when the message area shows exactly the help line of
// the focused field as helpbar draws it, the whole screen must equal a
// reference picture: the form drawn afresh, the focus marker moved to cur,
// every value drawn from the settings and the help line. So the progress
// area is back to size2 after F2 and F3, the message area holds nothing but
// the help line, and no value box shows a stale value. Two places are left
// out of that comparison:
//   - the focused box's value area when the field is an address or the
//     password: numeric entry reads its keys with the help line standing and
//     the typed digits in the box, and one typed digit looks exactly like a
//     stored one-digit value, so the pixels cannot tell entry from rest;
//   - x 631..639 beside the slogan panel: a line of ten two-byte characters
//     reaches 7 pixels past the panel, and the panel fill never clears that.
// Leaving an address with Up, Left or Right, or ending an entry, with a value
// out of range shows the very text of the address help line; such a read
// counts as a rest read, and rightly: nothing else on the screen differs.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "draw/slogan.hpp"
#include "form/fields.hpp"
#include "form/values.hpp"
#include "shell/services.hpp"
#include "keys/script_keys.hpp"
#include "shell/app.hpp"
#include "shell/shell.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"

namespace pagerid::soak {

// The harness's own loops (pixels, settings) run without the fuzzer's
// instrumentation: they are no branch of the program, and counted and
// checked they would cost more than the drawing they look at.
#if defined(__clang__)
#define PAGERID_SOAK_PLAIN __attribute__((no_sanitize("address", "undefined", "coverage")))
#else
#define PAGERID_SOAK_PLAIN
#endif

// Exit status of a run stopped because an invariant broke.
constexpr int broken_status = 99;

// Hands out the bytes of a generator; before each one the watcher looks at
// the machine. A watcher that finds something wrong stops the run.
class watched_keys : public key_source {
public:
    std::function<std::optional<std::uint8_t>()> source;  // nothing: the keys are used up
    std::function<std::string()> before_read;           // empty string: all holds
    std::string broken;                                   // the first thing found wrong

    std::uint8_t next() override {
        if (end_code_ >= 0) throw run_ended{end_code_, "asked to end"};
        if (before_read && broken.empty()) {
            broken = before_read();
            if (!broken.empty()) throw run_ended{broken_status, "invariant broken"};
        }
        const auto b = source ? source() : std::nullopt;
        if (!b) throw run_ended{scripted_keys::end_of_keys_status, "end of keys"};
        return *b;
    }
    void request_end(int exit_code, const char*) override { end_code_ = exit_code; }

private:
    int end_code_ = -1;
};

// Keys read by nobody: the reference painter never reads one.
class no_keys : public key_source {
public:
    std::uint8_t next() override { throw run_ended{scripted_keys::end_of_keys_status, "no keys"}; }
    void request_end(int, const char*) override {}
};

// One headless PC with the writer on the first port and a pager in it
// (or none). The pager keeps its words from one run of the program to the
// next, as the chip does.
struct machine {
    explicit machine(const eeprom_93c46::image& words, bool pager_in_writer = true)
        : chip(clk, {}, words), writer(pager_in_writer ? &chip : nullptr) {
        bus.attach(1, &writer);
    }
    machine(const machine&) = delete;
    machine& operator=(const machine&) = delete;

    // As newly made with these words, but keeping the screen's storage: a
    // fuzzer runs one machine input after input without the cost of a new
    // screen each time. The screen itself is cleared by the next start-up.
    void reset(const eeprom_93c46::image& words, bool pager_in_writer = true) {
        a.reset();
        session.reset();
        clk = virtual_clock{};
        std::destroy_at(&keys);
        std::construct_at(&keys);
        std::destroy_at(&writer);
        std::destroy_at(&chip);
        std::construct_at(&chip, clk, eeprom_options{}, words);
        std::construct_at(&writer, pager_in_writer ? &chip : nullptr);
    }

    // One run of the program in main's order: start-up, the main screen,
    // shutdown, on a fresh session as a new process has. The state object
    // stays in `a` for the watcher to see.
    int run() {
        a.reset();
        session = std::make_unique<pager_session>(session_parts{bus, clk});
        a = std::make_unique<app>(pf, *session);
        return run_form(*a);
    }

    framebuffer fb;
    headless_display disp;
    graphics gfx{fb, disp};
    virtual_clock clk;
    event_log log;
    watched_keys keys;
    console con{keys, clk, disp, log};
    port_bus bus;
    file_store files;
    platform pf{gfx, con, clk, log, files};
    eeprom_93c46 chip;
    sim_writer writer;
    std::unique_ptr<pager_session> session;
    std::unique_ptr<app> a;
};

// What a setting may hold: every value the defaults, the space bar, a pager
// written by this program or the settings file can give. The addresses and
// the password are left out: an entry that starts with a digit, rubs it out
// and goes on with a minus sign gives any 32-bit value, and such a value is
// refused but kept. Empty string when all hold.
struct bound {
    const char* name;
    long long v, lo, hi;
};

inline std::array<bound, 14> bounds(const settings_record& r) {
    return {{
        {"a1", r.a1, 0, 1},                 {"a2", r.a2, 0, 1},
        {"a3", r.a3, 0, 1},                 {"a4", r.a4, 0, 1},
        {"baudrate", r.baudrate, 0, 2},     {"polarity", r.polarity, 0, 1},
        {"callmode", r.callmode, 0, 1},     {"antemode", r.antemode, 0, 2},
        {"language", r.language, 1, 4},     {"datemode", r.datemode, 0, 1},
        {"alerttime", r.alerttime, 0, 0},   {"handmode", r.handmode, 0, 1},
        {"selfmode", r.selfmode, 0, 1},     {"incmode", r.incmode, 0, 2},
    }};
}

PAGERID_SOAK_PLAIN inline bool in_domain(const std::array<bound, 14>& b, const settings_record& r) {
    for (const bound& x : b)
        if (x.v < x.lo || x.v > x.hi) return false;
    for (int n = 0; n < 4; ++n) {
        const std::uint16_t* w = r.welcome(n);
        for (int i = 0; i < 20; ++i)
            if (w[i] > 0xFF) return false;
    }
    return true;
}

inline std::string domain_error(const settings_record& r) {
    const auto b = bounds(r);
    if (in_domain(b, r)) return {};
    for (const auto& x : b)
        if (x.v < x.lo || x.v > x.hi)
            return std::string(x.name) + " = " + std::to_string(x.v) + ", outside " +
                   std::to_string(x.lo) + ".." + std::to_string(x.hi);
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < 20; ++i)
            if (r.welcome(n)[i] > 0xFF)
                return "slogan line " + std::to_string(n + 1) + " element " + std::to_string(i) +
                       " = " + std::to_string(r.welcome(n)[i]);
    return {};
}

PAGERID_SOAK_PLAIN inline bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t x[4], y[4];
        __builtin_memcpy(x, a + i, 32);
        __builtin_memcpy(y, b + i, 32);
        if (((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) != 0) return false;
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        __builtin_memcpy(&x, a + i, 8);
        __builtin_memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

struct rect {
    int x1, y1, x2, y2;  // inclusive; x2 < x1 is none
};

// Two whole screens equal outside two rectangles.
PAGERID_SOAK_PLAIN inline bool same_screen(const std::uint8_t* got, const std::uint8_t* want, rect e1,
                                           rect e2) {
    for (int y = 0; y < screen_h; ++y) {
        const std::uint8_t* g = got + std::size_t(y) * screen_w;
        const std::uint8_t* w = want + std::size_t(y) * screen_w;
        int from = 0;
        for (const rect& e : {e1, e2}) {
            if (e.x2 < e.x1 || y < e.y1 || y > e.y2) continue;
            if (e.x1 > from && !same_bytes(g + from, w + from, std::size_t(e.x1 - from))) return false;
            from = std::max(from, e.x2 + 1);
        }
        if (screen_w > from && !same_bytes(g + from, w + from, std::size_t(screen_w - from))) return false;
    }
    return true;
}

// Draws the reference pictures with the system's own drawing code on a
// screen of its own, from a copy of the settings. After the form is drawn
// once, each picture moves the marker from where it was, redraws every value
// and the help line: everything that differs from one rest picture to the
// next is drawn afresh, as the program itself relies on.
class painter {
public:
    painter() {
        a.files.fp = files.open("hzk16", "rb");
        gfx.initgraph();
        draw_main_screen(a);
        const image base = copy();
        for (unsigned cur = 0; cur < bands_.size(); ++cur) {
            a.form.fld.cur = static_cast<std::uint16_t>(cur);
            helpbar(a.form);
            fb.getimage(band_x1, band_y1, band_x2, band_y2, bands_[cur]);
        }
        fb.putimage(0, 0, base, 0);
        a.form.fld.cur = a.form.fld.cur_old = 0;
    }

    // The screen at a rest read with focus cur and settings rec, drawn on
    // the painter's own screen.
    const framebuffer& rest(const settings_record& rec, unsigned cur) {
        if (have_ && cur == a.form.fld.cur && rec == a.rec) return fb;
        // The values are drawn afresh only when they changed: a rest picture
        // with the same settings differs from the last only in the marker
        // and the help line.
        const bool values = !have_ || !(rec == a.rec);
        a.rec = rec;
        a.form.fld.cur = static_cast<std::uint16_t>(cur);
        move_cur(a.form);
        if (values) display_all(a.form);
        helpbar(a.form);
        have_ = true;
        return fb;
    }

    // The rows of the help line's first text line, x 8..431, as helpbar
    // leaves them: what tells a rest read from the others (every message is
    // drawn on that line).
    const image& help_band(unsigned cur) const { return bands_[cur]; }

    const screen_regions& regions() const { return a.form.reg; }

    static constexpr int band_x1 = 8, band_y1 = 374, band_x2 = 431, band_y2 = 381;

private:
    image copy() const {
        image im;
        fb.getimage(0, 0, screen_w - 1, screen_h - 1, im);
        return im;
    }

    framebuffer fb;
    headless_display disp;
    graphics gfx{fb, disp};
    virtual_clock clk;
    event_log log;
    no_keys keys;
    console con{keys, clk, disp, log};
    port_bus bus;
    file_store files;
    platform pf{gfx, con, clk, log, files};
    pager_session session{{bus, clk}};
    app a{pf, session};

    bool have_ = false;
    std::array<image, 13> bands_;
};

class watcher {
public:
    // The painter may serve one watcher after another; it must be made in
    // the folder the machine takes its font from.
    watcher(machine& m, painter& p) : m_(m), p_(p) {}

    // A whole-screen comparison at every n-th rest read (1: at all of them).
    int full_every = 1;

    long long reads = 0, rest_reads = 0, full_checks = 0;

    // Empty when all holds at this key read; otherwise what is wrong.
    std::string check() {
        ++reads;
        if (!m_.a) return {};
        const app& a = *m_.a;
        if (!a.form.reg.taken) return {};  // before the form is drawn
        const unsigned cur = a.form.fld.cur;
        if (cur > 12 || cur == 7) return "focus on " + std::to_string(cur) + ", which is no field";
        if (a.form.fld.cur_old != cur)
            return "marker last drawn on " + std::to_string(a.form.fld.cur_old) + ", focus on " +
                   std::to_string(cur);

        int sunken = 0;
        std::string wrong;
        m_.fb.view([&](const std::uint8_t* px) {
            for (unsigned f : fields) {
                const box b = field_box(static_cast<int>(f));
                const int tl = px[b.t * screen_w + b.l], br = px[b.b * screen_w + b.r];
                const bool want_sunken = f == cur;
                if (tl == 8 && br == 15) ++sunken;
                if (want_sunken ? (tl != 8 || br != 15) : (tl != 15 || br != 8)) {
                    wrong = "box " + std::to_string(f) + " corners " + std::to_string(tl) + "/" +
                            std::to_string(br) + " with the focus on " + std::to_string(cur);
                    return;
                }
            }
        });
        if (!wrong.empty()) return wrong;
        if (sunken != 1) return std::to_string(sunken) + " sunken boxes";

        if (auto e = domain_error(a.rec); !e.empty()) return e;
        for (std::size_t k = 0; k < 64; ++k)
            if ((a.eeprom[k] | a.eepary[k]) >> 16)
                return "word " + std::to_string(k) + " of an image has bits above 15";

        if (!regions_checked_) {
            regions_checked_ = true;
            if (auto e = same_regions(a.form.reg, p_.regions()); !e.empty()) return e;
        }

        bool resting = false;
        m_.fb.view([&](const std::uint8_t* px) { resting = same_band(px, p_.help_band(cur)); });
        if (!resting) return {};  // a message, a prompt
        ++rest_reads;
        if (full_every > 1 && rest_reads % full_every != 0) return {};
        // A screen that has not changed since it last matched the same
        // picture matches again (most keys change nothing).
        const std::uint64_t gen = m_.fb.generation();
        if (matched_ && gen == matched_gen_ && cur == matched_cur_ && a.rec == matched_rec_) return {};
        ++full_checks;
        std::string e = compare_screen(a, cur);
        matched_ = e.empty();
        matched_gen_ = gen, matched_cur_ = cur, matched_rec_ = a.rec;
        return e;
    }

    // A new run of the program draws and saves its regions again.
    void new_run() {
        regions_checked_ = false;
        matched_ = false;
    }

private:
    static constexpr unsigned fields[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};

    static std::string same_regions(const screen_regions& got, const screen_regions& want) {
        struct r {
            const char* name;
            const image &g, &w;
        };
        for (const r& x : {r{"size1", got.size1, want.size1}, r{"size", got.size, want.size},
                           r{"size2", got.size2, want.size2}})
            if (x.g.w != x.w.w || x.g.h != x.w.h || x.g.px != x.w.px)
                return std::string("saved region ") + x.name + " is not the empty area";
        return {};
    }

    std::string compare_screen(const app& a, unsigned cur) {
        const framebuffer& reference = p_.rest(a.rec, cur);
        // Where the screen may differ, it is compared with nothing: the
        // value area of a box whose numeric entry may be under way, and the
        // columns beyond the slogan panel.
        int ex1 = -1, ey1 = -1, ex2 = -2, ey2 = -2;
        if (cur <= 3 || cur == 11) {
            ex1 = cur <= 3 ? 110 : 320, ey1 = 50 + 30 * static_cast<int>(cur % 8);
            ex2 = ex1 + 105, ey2 = ey1 + 15;
        }
        constexpr int px1 = 631, py1 = 110, py2 = 190;
        bool same = true;
        m_.fb.view([&](const std::uint8_t* px) {
            reference.view([&](const std::uint8_t* want) {
                same = same_screen(px, want, {ex1, ey1, ex2, ey2}, {px1, py1, screen_w - 1, py2});
            });
        });
        if (same) return {};

        // Something differs: where, told from copies with the excused
        // places given the reference's pixels.
        std::vector<std::uint8_t>& got = got_;
        std::vector<std::uint8_t>& want = want_;
        m_.fb.copy_pixels(got);
        reference.copy_pixels(want);
        auto excuse = [&](int x1, int y1, int x2, int y2) {
            for (int y = y1; y <= y2; ++y)
                std::copy(want.begin() + y * screen_w + x1, want.begin() + y * screen_w + x2 + 1,
                          got.begin() + y * screen_w + x1);
        };
        if (ex1 >= 0) excuse(ex1, ey1, ex2, ey2);
        excuse(px1, py1, screen_w - 1, py2);
        long diffs = 0;
        int fx = -1, fy = 0, bx1 = screen_w, by1 = screen_h, bx2 = -1, by2 = -1;
        for (int y = 0; y < screen_h; ++y)
            for (int x = 0; x < screen_w; ++x) {
                const std::size_t i = std::size_t(y) * screen_w + x;
                if (got[i] == want[i]) continue;
                if (diffs++ == 0) fx = x, fy = y;
                bx1 = std::min(bx1, x), by1 = std::min(by1, y);
                bx2 = std::max(bx2, x), by2 = std::max(by2, y);
            }
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "at rest with the focus on %u the screen differs from the form in %ld pixels "
                      "within (%d, %d)-(%d, %d); first (%d, %d) is %d, not %d",
                      cur, diffs, bx1, by1, bx2, by2, fx, fy,
                      got[std::size_t(fy) * screen_w + fx], want[std::size_t(fy) * screen_w + fx]);
        return buf;
    }

    // The help line's band on the screen px equals the band b.
    PAGERID_SOAK_PLAIN static bool same_band(const std::uint8_t* px, const image& b) {
        for (int y = 0; y < b.h; ++y)
            if (!same_bytes(px + std::size_t(painter::band_y1 + y) * screen_w + painter::band_x1,
                            b.px.data() + std::size_t(y) * b.w, std::size_t(b.w)))
                return false;
        return true;
    }

    machine& m_;
    painter& p_;
    std::vector<std::uint8_t> got_, want_;  // the screens being told apart, their storage kept
    // The last whole-screen comparison that matched: the screen's generation
    // then, and what it was compared for.
    bool matched_ = false;
    std::uint64_t matched_gen_ = 0;
    unsigned matched_cur_ = 0;
    settings_record matched_rec_;
    bool regions_checked_ = false;
};

// Fonts and slogans the runs start with, written to the current directory.
// The font holds the whole GB2312 table (rows and columns 0..93) with a
// pattern that differs from glyph to glyph; records past it are missing.
inline std::vector<std::uint8_t> patterned_font() {
    std::vector<std::uint8_t> f(94u * 94u * 32u);
    std::uint32_t x = 0x12345678;
    for (auto& b : f) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return f;
}

inline void write_bytes(const char* name, const std::vector<std::uint8_t>& bytes) {
    if (std::FILE* f = std::fopen(name, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Latin and GB2312 text, a line of ten two-byte characters, a line too long
// and a byte pair past the table.
inline const char* slogan_text() {
    return "KORVANE \xC4\xE3\xBA\xC3 PAGER\r\n"
           "\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4\r\n"
           "A LINE THAT IS MUCH TOO LONG FOR THE PANEL\r\n"
           "\x80\x90 END\r\n";
}

// A pager written by hand, word by word: every setting in its range, Latin
// and GB2312 slogan lines.
inline eeprom_93c46::image good_pager() {
    eeprom_93c46::image im{};
    im[0] = 0x8030; im[1] = 0x3900;  // address 1: 12345, on
    im[2] = 0x8000; im[3] = 0x6400;  // address 2: on, below 256
    im[4] = 0x0030; im[5] = 0x3900;  // address 3: 12345, off
    im[6] = 0x9FFF; im[7] = 0xFF00;  // address 4: 2097151, on
    im[8] = 0x5AA5;
    im[9] = 0x8010;   // inverted, 2400 bps
    im[10] = 0x8482;  // numeric, date bit, antenna not shown, Latin
    im[11] = 0x1234;
    im[12] = 0x8300;  // handwrite off, self bit, step address 1 only
    const char* lines[4] = {"HELLO WORLD 12345678",
                            "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\xA3\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1",
                            "ABC\xB0\xA1 DEF", ""};
    for (int n = 0; n < 4; ++n) {
        std::string line = lines[n];
        line.resize(20, ' ');
        for (int i = 0; i < 10; ++i)
            im[std::size_t(17 + 10 * n + i)] = static_cast<std::uint16_t>(
                (std::uint8_t(line[std::size_t(2 * i)]) << 8) | std::uint8_t(line[std::size_t(2 * i + 1)]));
    }
    for (int k = 57; k < 64; ++k) im[std::size_t(k)] = static_cast<std::uint16_t>(0xA000 + k);
    return im;
}

}  // namespace pagerid::soak
