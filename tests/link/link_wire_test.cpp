// The link as seen on the wire: commands, bit timing in wait units, the
// line states each operation leaves, and the progress squares.
#include <gtest/gtest.h>

#include "link/link.hpp"
#include "support/rig.hpp"
#include "support/wire_probe.hpp"

using namespace pagerid;

namespace {

constexpr std::uint64_t W = wait_unit_us;

struct link_rig {
    link_rig() {
        r.plug_writer(probe);
        // Count the link's own accesses only.
        probe.data_writes = probe.data_reads = probe.status_reads = 0;
    }
    test::rig r;
    test::wire_probe probe{r.clk};
    bool cs() const { return probe.data & line::cs; }
    bool sk() const { return probe.data & line::sk; }
    bool di() const { return probe.data & line::di; }
};

}  // namespace

TEST(LinkWire, ReadSendsOneReadCommandPerWordWithDiLowForTheData) {
    link_rig t;
    test::eeprd(t.r);
    ASSERT_EQ(t.probe.frames.size(), 64u);
    for (int j = 0; j < 64; ++j) {
        const auto& f = t.probe.frames[std::size_t(j)];
        ASSERT_EQ(f.bits.size(), 25u) << "word " << j;
        EXPECT_EQ(f.value(0, 9), 0x180u + unsigned(j)) << "word " << j;
        EXPECT_EQ(f.value(9, 16), 0u) << "DI must stay low while data comes out, word " << j;
        EXPECT_EQ(f.sample_us.size(), 16u);
    }
    EXPECT_EQ(t.probe.frames[63].value(0, 9), 0x1BFu);
}

TEST(LinkWire, WriteIsEnableThenSixtyFourWordsEachFollowedByACsPulseThenDisable) {
    link_rig t;
    for (int j = 0; j < 64; ++j) t.r.a.eeprom[j] = 0xABCD0000u | std::uint32_t(j * 0x0101);
    const auto before = t.r.a.eeprom;
    test::eepwr(t.r);
    ASSERT_EQ(t.probe.frames.size(), 1u + 64u * 2u + 1u);
    EXPECT_EQ(t.probe.frames.front().bits.size(), 9u);
    EXPECT_EQ(t.probe.frames.front().value(0, 9), 0x130u);
    EXPECT_EQ(t.probe.frames.back().bits.size(), 9u);
    EXPECT_EQ(t.probe.frames.back().value(0, 9), 0x100u);
    for (int j = 0; j < 64; ++j) {
        const auto& w = t.probe.frames[std::size_t(1 + 2 * j)];
        const auto& pulse = t.probe.frames[std::size_t(2 + 2 * j)];
        ASSERT_EQ(w.bits.size(), 25u);
        EXPECT_EQ(w.value(0, 9), 0x140u + unsigned(j));
        // Only the low half of the element goes out.
        EXPECT_EQ(w.value(9, 16), unsigned(j * 0x0101) & 0xFFFFu);
        EXPECT_TRUE(pulse.bits.empty());
        EXPECT_EQ(pulse.cs_rise_us, pulse.cs_fall_us) << "the CS pulse has no wait inside it";
    }
    EXPECT_EQ(t.probe.frames[127].value(0, 9), 0x17Fu);
    EXPECT_EQ(t.r.a.eeprom, before);
    // A write reads only the ready checks: one a unit after CS rises in each
    // word's frame after the first, and one before the disable.
    EXPECT_EQ(t.probe.status_reads, 64);
    EXPECT_TRUE(t.probe.frames[1].sample_us.empty()) << "nothing was written before word 0";
    for (int j = 1; j < 64; ++j) {
        const auto& w = t.probe.frames[std::size_t(1 + 2 * j)];
        ASSERT_EQ(w.sample_us.size(), 1u) << "word " << j;
        EXPECT_EQ(w.sample_us[0], w.cs_rise_us + W) << "word " << j;
    }
    ASSERT_EQ(t.probe.frames.back().sample_us.size(), 1u);
    EXPECT_EQ(t.probe.frames.back().sample_us[0], t.probe.frames.back().cs_rise_us + W);
}

TEST(LinkWire, ReadTimingInWaitUnits) {
    link_rig t;
    const std::uint64_t start = t.r.clk.now_us();
    test::eeprd(t.r);
    const auto& fr = t.probe.frames;
    EXPECT_EQ(fr[0].cs_rise_us - start, 50 * W) << "the 50-unit wait before the first word";
    for (std::size_t j = 0; j < 64; ++j) {
        const auto& f = fr[j];
        const std::uint64_t t0 = f.cs_rise_us;
        for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(f.edge_us[k] - t0, (2 + 2 * k) * W);
        for (std::size_t k = 0; k < 16; ++k) {
            EXPECT_EQ(f.edge_us[9 + k] - t0, (20 + 2 * k) * W);
            EXPECT_EQ(f.sample_us[k] - t0, (21 + 2 * k) * W);
        }
        EXPECT_EQ(f.cs_fall_us - t0, 52 * W);
        if (j + 1 < 64) {
            EXPECT_EQ(fr[j + 1].cs_rise_us - t0, 53 * W) << "53 units a word";
        }
    }
    EXPECT_EQ(t.r.clk.now_us() - start, (50 + 64 * 53 + 1) * W);
}

TEST(LinkWire, WriteTimingInWaitUnits) {
    link_rig t;
    const std::uint64_t start = t.r.clk.now_us();
    test::eepwr(t.r);
    const auto& fr = t.probe.frames;
    // Enable: CS, a unit, nine clocks, CS falls, a unit: 20 units.
    EXPECT_EQ(fr[0].cs_rise_us, start);
    EXPECT_EQ(fr[0].cs_fall_us - start, 19 * W);
    EXPECT_EQ(fr[1].cs_rise_us - start, 20 * W);
    for (std::size_t j = 0; j < 64; ++j) {
        const auto& f = fr[1 + 2 * j];
        const std::uint64_t t0 = f.cs_rise_us;
        for (std::size_t k = 0; k < 25; ++k) EXPECT_EQ(f.edge_us[k] - t0, (2 + 2 * k) * W);
        EXPECT_EQ(f.cs_fall_us - t0, 51 * W);
        EXPECT_EQ(fr[2 + 2 * j].cs_rise_us - t0, 52 * W);
        EXPECT_EQ(fr[3 + 2 * j].cs_rise_us - t0, 53 * W);
    }
    const auto& dis = fr.back();
    EXPECT_EQ(dis.cs_fall_us - dis.cs_rise_us, 19 * W);
    EXPECT_EQ(t.r.clk.now_us() - start, (20 + 64 * 53 + 20) * W);
}

TEST(LinkWire, LineStatesAfterEachOperation) {
    struct step {
        const char* name;
        void (*op)(test::rig&);
        bool cs, sk, di;
    };
    const step steps[] = {
        {"send1", test::send1, false, true, true},    {"send0", test::send0, false, true, false},
        {"wenp", test::wenp, false, true, false},     {"wdsp", test::wdsp, false, true, false},
        {"eeprd", test::eeprd, false, false, false},  {"checkwrite", test::checkwrite, false, false, false},
        {"eepwr", test::eepwr, false, false, false},
    };
    for (const auto& s : steps) {
        link_rig t;
        s.op(t.r);
        EXPECT_EQ(t.cs(), s.cs) << s.name;
        EXPECT_EQ(t.sk(), s.sk) << s.name;
        EXPECT_EQ(t.di(), s.di) << s.name;
        EXPECT_EQ(t.probe.data & 0x71, 0x71) << s.name << ": power lines and D0 untouched";
    }
}

TEST(LinkWire, EveryLineChangeIsOneReadAndOneWriteOfTheDataRegister) {
    link_rig t;
    test::eeprd(t.r);
    EXPECT_EQ(t.probe.data_reads, t.probe.data_writes);
    EXPECT_GT(t.probe.data_writes, 64 * 50);
}

TEST(LinkWire, DoHighEverywhereReadsAllOnesAndLowAllZero) {
    for (bool level : {true, false}) {
        link_rig t;
        t.probe.do_line = [level] { return level; };
        t.r.a.eepary.fill(0x1234);
        test::eeprd(t.r);
        for (int j = 0; j < 64; ++j) EXPECT_EQ(t.r.a.eeprom[j], level ? 0xFFFFu : 0u);
        for (int j = 0; j < 64; ++j) EXPECT_EQ(t.r.a.eepary[j], 0x1234u) << "eepary untouched";
    }
    link_rig t;
    t.r.a.eeprom.fill(0x5555);
    test::checkwrite(t.r);
    for (int j = 0; j < 64; ++j) {
        EXPECT_EQ(t.r.a.eepary[j], 0xFFFFu);
        EXPECT_EQ(t.r.a.eeprom[j], 0x5555u) << "eeprom untouched";
    }
}

TEST(LinkWire, SixteenProgressSquaresAfterWordsZeroFourToSixty) {
    for (void (*op)(test::rig&) : {test::eeprd, test::eepwr, test::checkwrite}) {
        link_rig t;
        // At every CS rise, count the squares already on screen.
        std::vector<int> seen;
        t.probe.on_data = [&](std::uint8_t) {};
        auto squares = [&] {
            int n = 0;
            for (int k = 0; k < 16; ++k)
                if (t.r.fb.getpixel(50 + 24 * k + 12, 463) == 10) ++n;
            return n;
        };
        bool cs_before = false;
        t.probe.on_data = [&](std::uint8_t v) {
            bool now = v & line::cs;
            if (now && !cs_before) seen.push_back(squares());
            cs_before = now;
        };
        op(t.r);
        EXPECT_EQ(squares(), 16);
        // Squares are 25 wide and 17 tall, each sharing a column with the next:
        // one bar from x 50 to 434, y 455 to 471.
        for (int x = 50; x <= 434; ++x) {
            EXPECT_EQ(t.r.fb.getpixel(x, 455), 10) << x;
            EXPECT_EQ(t.r.fb.getpixel(x, 471), 10) << x;
        }
        EXPECT_NE(t.r.fb.getpixel(435, 460), 10);
        EXPECT_NE(t.r.fb.getpixel(50, 472), 10);
        EXPECT_NE(t.r.fb.getpixel(49, 460), 10);
        if (op == test::eeprd) {
            ASSERT_EQ(seen.size(), 64u);
            for (int j = 1; j < 64; ++j) EXPECT_EQ(seen[std::size_t(j)], (j - 1) / 4 + 1) << "before word " << j;
        }
    }
}

TEST(LinkWire, WaitUnitsAreAskedOfTheClockAsTheBiosWasAsked) {
    link_rig t;
    const auto t0 = t.r.clk.now_us();
    test::int_dly(t.r, 1);
    EXPECT_EQ(t.r.clk.now_us() - t0, 976u);
    test::int_dly(t.r, 50);
    EXPECT_EQ(t.r.clk.now_us() - t0, 976u + 48800u);
}
