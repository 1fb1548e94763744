#include "sim/sim_options.hpp"

#include <charconv>
#include <cstdint>

namespace pagerid {

namespace {

constexpr std::uint32_t max_twp_us = 10'000'000;

// Plain decimal digits only: no sign, no blanks, no trailing text.
bool number(std::string_view s, std::uint32_t max, std::uint32_t& out) {
    if (s.empty() || s.size() > 10) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    std::uint64_t v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    if (v > max) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

// Seconds as decimal digits with at most six after the point ("2", "0.35"),
// in microseconds; at most a million seconds.
bool seconds(std::string_view s, std::uint64_t& us) {
    const std::size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    const std::string_view part = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
    std::uint32_t w = 0;
    if (!number(whole, 1'000'000, w)) return false;
    if (dot != std::string_view::npos && (part.empty() || part.size() > 6)) return false;
    std::uint64_t frac = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = i < part.size() ? part[i] : '0';
        if (c < '0' || c > '9') return false;
        frac = frac * 10 + std::uint64_t(c - '0');
    }
    us = std::uint64_t(w) * 1'000'000 + frac;
    return true;
}

// T1-T2 or T1- (to the end of the run), T1 before T2.
bool seat_times(std::string_view v, seat_window& out) {
    const std::size_t dash = v.find('-');
    if (dash == std::string_view::npos) return false;
    seat_window w;
    if (!seconds(v.substr(0, dash), w.from)) return false;
    const std::string_view end = v.substr(dash + 1);
    if (!end.empty() && (!seconds(end, w.to) || w.to <= w.from)) return false;
    out = w;
    return true;
}

bool slot_number(std::string_view s, int& out) {
    std::uint32_t v = 0;
    if (!number(s, 3, v) || v < 1) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

bool parse_sim_option(std::string_view value, sim_config& out, std::string& error) {
    constexpr std::string_view usage =
        "sim[:FILE][,port=N][,nopager][,twp=US][,wp][,stuck=0|1][,flip=W:B][,plain=N][,seat=T1-T2]"
        "[,seated=FILE]";
    constexpr std::string_view head = "sim";
    if (value.substr(0, head.size()) != head ||
        (value.size() > head.size() && value[head.size()] != ':' && value[head.size()] != ',')) {
        error = "not a simulated writer: use " + std::string(usage);
        return false;
    }
    sim_config c;
    std::string_view rest = value.substr(head.size());
    if (!rest.empty() && rest[0] == ':') {
        const std::size_t comma = rest.find(',');
        c.file = std::string(rest.substr(1, comma == std::string_view::npos ? rest.npos : comma - 1));
        if (c.file.empty()) {
            error = "sim: no file name after ':'";
            return false;
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma);
    }

    bool seen_port = false, seen_twp = false, seen_stuck = false;
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the comma
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma);

        const std::size_t eq = item.find('=');
        const std::string_view key = item.substr(0, eq);
        const bool has_value = eq != std::string_view::npos;
        const std::string_view v = has_value ? item.substr(eq + 1) : std::string_view();
        const std::string bad = "sim: '" + std::string(item) + "': ";

        auto once = [&](bool& seen) {
            if (seen) error = bad + std::string(key) + " is given twice";
            seen = true;
            return error.empty();
        };
        auto flag = [&]() {
            if (has_value) error = bad + std::string(key) + " takes no value";
            return !has_value;
        };

        error.clear();
        if (key == "port") {
            if (!once(seen_port)) return false;
            if (!slot_number(v, c.slot)) {
                error = bad + "port takes 1 (0x378), 2 (0x278) or 3 (0x3BC)";
                return false;
            }
        } else if (key == "plain") {
            int s = 0;
            if (!slot_number(v, s)) {
                error = bad + "plain takes 1 (0x378), 2 (0x278) or 3 (0x3BC)";
                return false;
            }
            c.plain_slots.push_back(s);
        } else if (key == "nopager") {
            if (!flag()) return false;
            c.pager = false;
        } else if (key == "wp") {
            if (!flag()) return false;
            c.chip.write_protected = true;
        } else if (key == "twp") {
            if (!once(seen_twp)) return false;
            if (!number(v, max_twp_us, c.chip.twp_us)) {
                error = bad + "twp takes microseconds from 0 to " + std::to_string(max_twp_us);
                return false;
            }
        } else if (key == "stuck") {
            if (!once(seen_stuck)) return false;
            if (v != "0" && v != "1") {
                error = bad + "stuck takes 0 or 1";
                return false;
            }
            c.chip.do_stuck = v == "1";
        } else if (key == "flip") {
            const std::size_t colon = v.find(':');
            std::uint32_t w = 0, b = 0;
            if (colon == std::string_view::npos || !number(v.substr(0, colon), 63, w) ||
                !number(v.substr(colon + 1), 15, b)) {
                error = bad + "flip takes W:B, word 0..63 and bit 0..15";
                return false;
            }
            c.chip.flips.push_back({static_cast<int>(w), static_cast<int>(b)});
        } else if (key == "seat") {
            seat_window w;
            if (!seat_times(v, w)) {
                error = bad + "seat takes T1-T2 or T1-, seconds of the run's clock (up to six decimals), T1 "
                              "before T2";
                return false;
            }
            c.seats.push_back(w);
        } else if (key == "seated") {
            if (!c.seated_file.empty()) {
                error = bad + "seated is given twice";
                return false;
            }
            if (v.empty()) {
                error = bad + "seated takes a file name: the pager is in the writer while that file exists";
                return false;
            }
            c.seated_file = std::string(v);
        } else {
            error = bad + "unknown; use " + std::string(usage);
            return false;
        }
    }
    // One way of saying when the pager is in the writer.
    const int ways = int(!c.pager) + int(!c.seats.empty()) + int(!c.seated_file.empty());
    if (ways > 1) {
        error = "sim: nopager, seat= and seated= each say when a pager is in the writer: give one of them";
        return false;
    }
    out = std::move(c);
    error.clear();
    return true;
}

}  // namespace pagerid
