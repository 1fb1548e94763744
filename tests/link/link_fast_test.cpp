// The fast link: the same commands and bits at a shorter clock phase, the
// same words in the chip, and on the real clock no phase shorter than asked.
#include <gtest/gtest.h>

#include "link/link.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/rig.hpp"
#include "support/wire_probe.hpp"

using namespace pagerid;

namespace {

constexpr wire_pace fast10{10, 1000, true};

// The test pattern as the link's image holds it.
word_array pattern() {
    word_array im{};
    const auto w = test::word_pattern();
    for (std::size_t k = 0; k < 64; ++k) im[k] = w[k];
    return im;
}

struct wire {
    std::vector<test::wire_frame> frames;
    eeprom_93c46::image chip;
    word_array read_back{};
};

// A write and its read-back at pace p, on the virtual clock, seen by a
// probe that passes everything on to a simulated writer.
wire round_trip(wire_pace p) {
    virtual_clock clk;
    eeprom_93c46 chip(clk);
    sim_writer writer(&chip);
    struct tap : parallel_port {
        tap(parallel_port& inner, const pagerid::clock& c) : in(inner), probe(c) {}
        std::uint8_t read(int reg) override {
            probe.read(reg);
            return in.read(reg);
        }
        void write(int reg, std::uint8_t v) override {
            probe.write(reg, v);
            in.write(reg, v);
        }
        parallel_port& in;
        test::wire_probe probe;
    } t(writer, clk);
    port_bus bus;
    bus.attach(1, &t);
    bus.outb(0x378, 0xF1);
    writer_port w{bus, clk, 0x378, 0x379, p};
    wire out;
    eepwr(w, pattern());
    checkwrite(w, out.read_back);
    out.frames = t.probe.frames;
    out.chip = chip.words();
    return out;
}

}  // namespace

TEST(LinkFast, SameCommandsBitsAndChipBytesAsTheStandardPace) {
    const wire standard = round_trip({});
    const wire fast = round_trip(fast10);
    EXPECT_EQ(fast.chip, standard.chip);
    for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(fast.chip[k], pattern()[k]) << "word " << k;
    EXPECT_EQ(fast.read_back, pattern());
    ASSERT_EQ(fast.frames.size(), standard.frames.size());
    for (std::size_t i = 0; i < fast.frames.size(); ++i)
        EXPECT_EQ(fast.frames[i].bits, standard.frames[i].bits) << "frame " << i;
}

TEST(LinkFast, EveryPhaseIsTheAskedLengthOnTheVirtualClock) {
    test::rig r;
    test::wire_probe probe{r.clk};
    r.plug_writer(probe);
    writer_port w{r.bus, r.clk, 0x378, 0x379, fast10};
    word_array img{};
    const auto t0 = r.clk.now_us();
    eeprd(w, img);
    // 3,393 phases and the 1 ms pause before the first word.
    EXPECT_EQ(r.clk.now_us() - t0, 3393u * 10u + 1000u);
    const auto& f = probe.frames[5];
    for (std::size_t b = 1; b < f.edge_us.size(); ++b) EXPECT_EQ(f.edge_us[b] - f.edge_us[b - 1], 20u);
}

// On the real clock every SK high and low phase and every CS low stretch of a
// fast write and read lasts at least the 10 us asked (a busy machine only
// makes them longer).
TEST(LinkFast, NoPhaseShorterThanAskedOnTheRealClock) {
    real_clock clk;
    test::wire_probe probe{clk};
    port_bus bus;
    bus.attach(1, &probe);
    bus.outb(0x378, 0xF1);
    // From the link's first line change on.
    std::vector<std::pair<std::uint64_t, std::uint8_t>> changes;
    probe.on_data = [&](std::uint8_t v) { changes.emplace_back(clk.now_us(), v); };
    writer_port w{bus, clk, 0x378, 0x379, fast10};
    word_array img = pattern(), back{};
    eepwr(w, img);
    checkwrite(w, back);
    ASSERT_GT(changes.size(), 6000u);
    int checked = 0;
    auto check_line = [&](std::uint8_t mask, const char* name) {
        std::uint64_t since = changes.front().first;
        bool level = changes.front().second & mask;
        for (const auto& [t, v] : changes) {
            const bool now = v & mask;
            if (now == level) continue;
            // SK phases both ways; CS only while low (its pulse after a word
            // is meant to have no wait inside it).
            if (mask == line::sk || level == false) {
                EXPECT_GE(t - since, 10u) << name << " phase at " << t;
                ++checked;
            }
            level = now;
            since = t;
        }
    };
    check_line(line::sk, "SK");
    check_line(line::cs, "CS");
    EXPECT_GT(checked, 6000);
}
