// A million random keys through the real command loop against the simulated
// writer, with the form's invariants checked before every key is read (see
// key_soak.hpp for what holds when).
//
// PAGERID_SOAK_KEYS sets the number of keys (default a million, a tenth of
// that in sanitizer builds), PAGERID_SOAK_SEED the seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <random>

#include "soak/key_soak.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long long default_keys = 100'000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long long default_keys = 100'000;
#else
constexpr long long default_keys = 1'000'000;
#endif
#else
constexpr long long default_keys = 1'000'000;
#endif

constexpr std::uint64_t default_seed = 0x50A6'2B1D;

long long env_number(const char* name, long long fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return std::strtoll(v, nullptr, 0);
}

// The key mix. A byte is one of:
//   - any of the 256 values, evenly (0 among them, which makes whatever
//     follows a scan code);
//   - a key the form takes: digits, space, Tab, Enter, Backspace, ESC, Y, N;
//   - a 0 and a scan code: the cursor and function keys, or any scan code.
// F2 and F3 each run a whole-chip transfer and redraw every field; they come
// as often as the other function keys, about one key in 400.
class key_mix {
public:
    key_mix(std::uint64_t seed, long long budget) : rng_(seed), budget_(budget) {}

    std::optional<std::uint8_t> next() {
        if (given_ >= budget_) return std::nullopt;
        if (queue_.empty()) refill();
        const std::uint8_t b = queue_.front();
        queue_.pop_front();
        ++given_;
        recent_.push_back(b);
        if (recent_.size() > 48) recent_.pop_front();
        return b;
    }

    long long given() const { return given_; }
    long long f2 = 0, f3 = 0;

    std::string recent() const {
        std::string s;
        char buf[8];
        for (std::uint8_t b : recent_) {
            std::snprintf(buf, sizeof buf, "%02X ", b);
            s += buf;
        }
        return s;
    }

private:
    void refill() {
        const unsigned kind = pick(100);
        if (kind < 55) {
            queue_.push_back(static_cast<std::uint8_t>(pick(256)));
        } else if (kind < 85) {
            static constexpr std::uint8_t form_keys[] = {
                '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '5', '9',
                ' ', ' ', ' ', ' ', 9, 9, 13, 13, 13, 8, 27, 'Y', 'y', 'N', 'n'};
            queue_.push_back(form_keys[pick(std::size(form_keys))]);
        } else {
            static constexpr std::uint8_t named[] = {
                scan::up, scan::up, scan::up, scan::down, scan::down, scan::down, scan::down,
                scan::left, scan::left, scan::right, scan::right, scan::right,
                scan::f1, scan::f2, scan::f3, scan::f4, scan::f5, scan::f6, scan::f7, scan::f8,
                scan::f9, scan::f10, scan::home, scan::end, scan::pgup, scan::pgdn, scan::ins,
                scan::del, scan::pad5};
            std::uint8_t sc = pick(4) == 0 ? static_cast<std::uint8_t>(pick(256)) : named[pick(std::size(named))];
            f2 += sc == scan::f2;
            f3 += sc == scan::f3;
            queue_.push_back(0);
            queue_.push_back(sc);
        }
    }
    unsigned pick(std::size_t n) { return static_cast<unsigned>(rng_() % n); }

    std::mt19937_64 rng_;
    long long budget_, given_ = 0;
    std::deque<std::uint8_t> queue_, recent_;
};

struct soak_outcome {
    long long keys = 0, runs = 0, programmed = 0;
    long long reads = 0, rest_reads = 0, full_checks = 0;
    long long f2 = 0, f3 = 0;
    std::string broken, recent;
};

soak_outcome run_soak(const eeprom_93c46::image& pager, bool in_writer, long long keys, std::uint64_t seed) {
    soak::write_bytes("hzk16", soak::patterned_font());
    const std::string slogan = soak::slogan_text();
    soak::write_bytes("slogan.txt", {slogan.begin(), slogan.end()});

    soak::machine m(pager, in_writer);
    soak::painter p;
    soak::watcher w(m, p);
    w.full_every = 32;
    key_mix mix(seed, keys);
    soak_outcome out;
    m.chip.on_programmed([&](const eeprom_93c46::image&) { ++out.programmed; });
    m.keys.source = [&] { return mix.next(); };
    m.keys.before_read = [&] { return w.check(); };

    for (;;) {
        w.new_run();
        const int code = m.run();
        ++out.runs;
        if (code == 0) continue;  // ESC and Y: the technician starts it again
        if (code != scripted_keys::end_of_keys_status) {
            out.broken = m.keys.broken.empty() ? "run ended with " + std::to_string(code) : m.keys.broken;
            out.recent = mix.recent();
        }
        break;
    }
    out.keys = mix.given();
    out.reads = w.reads;
    out.rest_reads = w.rest_reads;
    out.full_checks = w.full_checks;
    out.f2 = mix.f2;
    out.f3 = mix.f3;
    return out;
}

}  // namespace

// The million in three parts, each its own test so that ctest -j runs them
// side by side: a pager that starts blank (F2 fails until an F3 has written
// it), a pager that holds settings and GB2312 slogans, and a writer with no
// pager in it (F2 shows ERROR, F3 WRITE FAIL, each waiting for a key).
struct soak_case {
    const char* name;
    eeprom_93c46::image pager;
    bool in_writer;
    unsigned part;
};
constexpr unsigned parts = 3;

void PrintTo(const soak_case& c, std::ostream* os) { *os << c.name; }

class Soak : public ::testing::TestWithParam<soak_case> {};

TEST_P(Soak, RandomKeysKeepTheFormWhole) {
    const soak_case& c = GetParam();
    const long long keys = env_number("PAGERID_SOAK_KEYS", default_keys);
    const long long share = keys / parts + (c.part == 0 ? keys % parts : 0);
    const auto base_seed = static_cast<std::uint64_t>(env_number("PAGERID_SOAK_SEED", default_seed));
    // Each part its own stream, however close two base seeds are.
    const std::uint64_t seed = base_seed ^ (0x9E3779B97F4A7C15ull * (c.part + 1));
    std::printf("soak: %s: %lld of %lld keys, seed 0x%llX (PAGERID_SOAK_SEED=0x%llX to repeat)\n", c.name,
                share, keys, static_cast<unsigned long long>(seed), static_cast<unsigned long long>(base_seed));

    test::scoped_tempdir dir;
    const auto o = run_soak(c.pager, c.in_writer, share, seed);
    std::printf("soak: %s: %lld keys, %lld runs, %lld reads, %lld at rest, %lld whole-screen checks, "
                "%lld F2 and %lld F3 sent, %lld words programmed\n",
                c.name, o.keys, o.runs, o.reads, o.rest_reads, o.full_checks, o.f2, o.f3, o.programmed);
    EXPECT_EQ(o.broken, "") << "after " << o.keys << " keys; the last ones: " << o.recent;
    EXPECT_EQ(o.keys, share);
    // The checks must have had something to look at.
    EXPECT_GT(o.rest_reads, o.reads / 4);
    EXPECT_GT(o.full_checks, 0);
    EXPECT_GT(o.runs, 1) << "the exit was never confirmed";
    if (c.in_writer) {
        EXPECT_GT(o.programmed, 0) << "no F3 reached the pager";
    }
}

INSTANTIATE_TEST_SUITE_P(Pagers, Soak,
                         ::testing::Values(soak_case{"blank", eeprom_93c46::blank(), true, 0},
                                           soak_case{"good", soak::good_pager(), true, 1},
                                           soak_case{"empty_writer", eeprom_93c46::blank(), false, 2}),
                         [](const ::testing::TestParamInfo<soak_case>& p) { return std::string(p.param.name); });
