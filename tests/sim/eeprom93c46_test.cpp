#include "sim/eeprom93c46.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "microwire.hpp"

namespace pagerid {
namespace {

using test::microwire;

// Every word different, every bit position used in both levels.
eeprom_93c46::image pattern() {
    eeprom_93c46::image m{};
    for (int k = 0; k < eeprom_93c46::word_count; ++k)
        m[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(0xA5C3 ^ (k * 0x0403) ^ (k << 11));
    return m;
}

struct chip_rig {
    explicit chip_rig(eeprom_options opt = {}, const eeprom_93c46::image& words = pattern())
        : chip(clk, std::move(opt), words) {
        chip.set_power(true);
    }
    virtual_clock clk;
    eeprom_93c46 chip;
    test::chip_pins pins{chip};
    microwire mw{pins, clk};
};

TEST(EepromRead, EveryWordComesBackAfterADummyZero) {
    chip_rig r;
    for (int a = 0; a < eeprom_93c46::word_count; ++a) {
        bool dummy = true;
        EXPECT_EQ(r.mw.read(a, &dummy), pattern()[static_cast<std::size_t>(a)]) << "word " << a;
        EXPECT_FALSE(dummy) << "word " << a;
    }
}

TEST(EepromRead, ClockingOnReadsTheNextWordsWithoutAnotherDummyBit) {
    chip_rig r;
    r.mw.select();
    r.mw.send(microwire::read_cmd | 62, 9);
    EXPECT_EQ(r.mw.receive(), pattern()[62]);
    EXPECT_EQ(r.mw.receive(), pattern()[63]);
    EXPECT_EQ(r.mw.receive(), pattern()[0]);  // the address wraps
    r.mw.deselect();
}

TEST(EepromRead, ZerosBeforeTheStartBitAreIgnored) {
    chip_rig r;
    r.mw.select();
    r.mw.send(0, 5);
    r.mw.send(microwire::read_cmd | 9, 9);
    EXPECT_EQ(r.mw.receive(), pattern()[9]);
    r.mw.deselect();
}

TEST(EepromRead, DoFloatsHighOutsideAReadAndWhenUnpowered) {
    eeprom_93c46::image zeros{};
    chip_rig r({}, zeros);
    EXPECT_TRUE(r.chip.data_out());  // CS low
    r.mw.select();
    r.mw.send(microwire::read_cmd | 1, 9);
    EXPECT_FALSE(r.chip.data_out());  // dummy bit driven
    r.mw.receive();
    r.mw.deselect();
    EXPECT_TRUE(r.chip.data_out());
    r.chip.set_power(false);
    r.mw.select();
    EXPECT_EQ(r.mw.send(microwire::read_cmd | 1, 9), true);
    EXPECT_EQ(r.mw.receive(), 0xFFFF);
}

TEST(EepromWrite, IsLostWithoutEwenAndStoredAfterTheCycleWithIt) {
    chip_rig r;
    r.mw.write(5, 0x1234);
    r.clk.advance_us(10'000);
    EXPECT_EQ(r.chip.word(5), pattern()[5]) << "a fresh chip is write-disabled";
    EXPECT_FALSE(r.chip.write_enabled());

    r.mw.ewen();
    EXPECT_TRUE(r.chip.write_enabled());
    r.mw.write(5, 0x1234);
    EXPECT_TRUE(r.chip.busy());
    r.clk.advance_us(1499);
    EXPECT_TRUE(r.chip.busy());
    EXPECT_EQ(r.chip.word(5), pattern()[5]);
    r.clk.advance_us(1);
    EXPECT_FALSE(r.chip.busy());
    EXPECT_EQ(r.mw.read(5), 0x1234);

    r.mw.ewds();
    r.mw.write(5, 0x4321);
    r.clk.advance_us(10'000);
    EXPECT_EQ(r.mw.read(5), 0x1234);
}

TEST(EepromWrite, PowerDipDisablesWritesAndKeepsTheWords) {
    chip_rig r;
    r.mw.ewen();
    r.mw.write(7, 0xBEEF);
    r.clk.advance_us(1500);
    r.chip.set_power(false);
    r.chip.set_power(true);
    EXPECT_FALSE(r.chip.write_enabled());
    r.mw.write(7, 0x0000);
    r.clk.advance_us(10'000);
    EXPECT_EQ(r.mw.read(7), 0xBEEF);
}

TEST(EepromWrite, PowerLossDuringTheCycleLosesThatWord) {
    chip_rig r;
    r.mw.ewen();
    r.mw.write(7, 0x0000);
    r.clk.advance_us(700);
    r.chip.set_power(false);
    r.clk.advance_us(10'000);
    r.chip.set_power(true);
    EXPECT_EQ(r.mw.read(7), pattern()[7]);
}

// Power going away keeps a cycle whose time is up and loses one still
// running; only a kept one is reported (and so saved).
TEST(EepromWrite, PowerLossKeepsOnlyACycleWhoseTimeIsUp) {
    for (std::uint32_t elapsed : {0u, 1499u, 1500u, 4000u}) {
        chip_rig r;
        int reported = 0;
        r.chip.on_programmed([&](const eeprom_93c46::image&) { ++reported; });
        r.mw.ewen();
        r.mw.write(7, 0x0000);
        r.clk.advance_us(elapsed);
        r.chip.set_power(false);  // nothing looked at the chip in between
        const bool kept = elapsed >= 1500;
        EXPECT_EQ(reported, kept ? 1 : 0) << elapsed;
        r.clk.advance_us(10'000);
        EXPECT_EQ(reported, kept ? 1 : 0) << elapsed;
        EXPECT_EQ(r.chip.word(7), kept ? 0x0000 : pattern()[7]) << elapsed;
        EXPECT_FALSE(r.chip.busy());
    }
}

TEST(EepromBusy, StatusOnDoAndEveryInputIgnoredUntilTheCycleEnds) {
    chip_rig r;
    r.mw.ewen();
    r.mw.write(3, 0x0F0F);
    r.mw.select();
    EXPECT_FALSE(r.chip.data_out()) << "busy";
    // A whole WRITE clocked in while busy goes nowhere, even with CS cycling.
    r.mw.send(microwire::write_cmd | 4, 9);
    r.mw.send(0x0000, 16);
    r.mw.deselect();
    EXPECT_TRUE(r.chip.data_out()) << "CS low: DO floats even while busy";
    r.mw.select();
    EXPECT_FALSE(r.chip.data_out());
    r.clk.advance_us(1500);
    EXPECT_TRUE(r.chip.data_out()) << "ready, with CS still high";
    // The start bit clears the status and begins an instruction.
    r.mw.send(microwire::read_cmd | 3, 9);
    EXPECT_FALSE(r.chip.data_out()) << "dummy bit of the read";
    EXPECT_EQ(r.mw.receive(), 0x0F0F);
    r.mw.deselect();
    EXPECT_EQ(r.mw.read(4), pattern()[4]);
}

TEST(EepromBusy, TheCycleFinishesWhateverCsDoes) {
    chip_rig r;
    r.mw.ewen();
    r.mw.write(10, 0x5555);
    r.mw.select();  // CS stays high through the whole cycle
    r.clk.advance_us(2000);
    EXPECT_EQ(r.chip.word(10), 0x5555);
    r.mw.deselect();
}

struct count_case {
    const char* name;
    unsigned cmd;
    int data_clocks;  // -1: the instruction has no data
    int extra_clocks;
    friend void PrintTo(const count_case& c, std::ostream* os) { *os << c.name; }
};

class EepromClockCount : public ::testing::TestWithParam<count_case> {};

TEST_P(EepromClockCount, WrongCountAbortsAndKeepsTheWords) {
    const count_case& c = GetParam();
    chip_rig r;
    r.mw.ewen();
    r.mw.select();
    r.mw.send(c.cmd, 9);
    if (c.data_clocks >= 0) r.mw.send(0x0000, c.data_clocks);
    r.mw.send(0, c.extra_clocks);
    r.mw.deselect();
    EXPECT_FALSE(r.chip.busy());
    r.clk.advance_us(100'000);
    EXPECT_EQ(r.chip.words(), pattern());
}

INSTANTIATE_TEST_SUITE_P(
    cases, EepromClockCount,
    ::testing::Values(count_case{"write_short", microwire::write_cmd | 2, 15, 0},
                      count_case{"write_long", microwire::write_cmd | 2, 16, 1},
                      count_case{"write_no_data", microwire::write_cmd | 2, 0, 0},
                      count_case{"erase_long", microwire::erase_cmd | 2, -1, 1},
                      count_case{"eral_long", microwire::eral_cmd, -1, 2},
                      count_case{"wral_short", microwire::wral_cmd, 8, 0},
                      count_case{"wral_long", microwire::wral_cmd, 16, 3}),
    [](const ::testing::TestParamInfo<count_case>& p) { return std::string(p.param.name); });

TEST(EepromProgram, EraseEralAndWralWithTheirCycleTimes) {
    chip_rig r;
    r.mw.ewen();
    r.mw.erase(12);
    r.clk.advance_us(1500);
    eeprom_93c46::image want = pattern();
    want[12] = 0xFFFF;
    EXPECT_EQ(r.chip.words(), want);

    r.mw.wral(0x3C3C);
    r.clk.advance_us(14'999);
    EXPECT_TRUE(r.chip.busy());
    r.clk.advance_us(1);
    want.fill(0x3C3C);
    EXPECT_EQ(r.chip.words(), want);

    r.mw.eral();
    r.clk.advance_us(5999);
    EXPECT_TRUE(r.chip.busy());
    r.clk.advance_us(1);
    EXPECT_EQ(r.chip.words(), eeprom_93c46::blank());
}

TEST(EepromProgram, ReportsEachCompletedCycleOnceWithAllWords) {
    chip_rig r;
    std::vector<eeprom_93c46::image> seen;
    r.chip.on_programmed([&](const eeprom_93c46::image& w) { seen.push_back(w); });
    r.mw.ewen();
    r.mw.write(0, 0x0001);
    r.clk.advance_us(1500);
    r.mw.read(0);
    r.mw.write(1, 0x0002);  // its cycle has not ended yet
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0][0], 0x0001);
    EXPECT_EQ(seen[0][1], pattern()[1]);
    r.clk.advance_us(1500);
    EXPECT_EQ(seen.size(), 1u) << "told when the chip is next looked at";
    EXPECT_FALSE(r.chip.busy());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1][0], 0x0001);
    EXPECT_EQ(seen[1][1], 0x0002);
}

// A whole-chip write paced at 976 us a clock phase with no ready/busy
// polling: a short CS pulse after each word, and the next start bit four
// phases after CS fell.
void paced_write(chip_rig& r) {
    microwire slow(r.pins, r.clk, 976);
    slow.ewen();
    for (int a = 0; a < eeprom_93c46::word_count; ++a) {
        slow.write(a, pattern()[static_cast<std::size_t>(a)]);
        r.pins.cs(true);  // the CS pulse lands in the busy time
        r.pins.cs(false);
        slow.phase();
    }
    slow.ewds();
}

TEST(EepromProgram, PacedWholeChipWriteWithoutPollingStoresEveryWord) {
    chip_rig r({}, eeprom_93c46::blank());
    paced_write(r);
    EXPECT_EQ(r.chip.words(), pattern());
    microwire slow(r.pins, r.clk, 976);
    for (int a = 0; a < eeprom_93c46::word_count; ++a)
        EXPECT_EQ(slow.read(a), pattern()[static_cast<std::size_t>(a)]) << "word " << a;
}

TEST(EepromFault, WriteProtectedChipIgnoresProgramming) {
    eeprom_options o;
    o.write_protected = true;
    chip_rig r(o);
    r.mw.ewen();
    r.mw.write(1, 0x0000);
    EXPECT_FALSE(r.chip.busy());
    r.mw.eral();
    r.clk.advance_us(100'000);
    EXPECT_EQ(r.chip.words(), pattern());
}

TEST(EepromFault, SlowWriteCycleStaysBusyLonger) {
    eeprom_options o;
    o.twp_us = 8000;
    chip_rig r(o);
    r.mw.ewen();
    r.mw.write(1, 0x0000);
    r.clk.advance_us(4000);
    r.mw.write(2, 0x0000);  // ignored: still busy
    r.mw.select();
    EXPECT_FALSE(r.chip.data_out());
    r.mw.deselect();
    r.clk.advance_us(4000);
    EXPECT_EQ(r.chip.word(1), 0x0000);
    EXPECT_EQ(r.chip.word(2), pattern()[2]);
}

TEST(EepromFault, SlowChipGarblesAPacedWriteThatDoesNotWaitForIt) {
    eeprom_options o;
    o.twp_us = 5000;  // longer than the four phases before the next start bit
    chip_rig r(o, eeprom_93c46::blank());
    paced_write(r);
    r.clk.advance_us(100'000);
    EXPECT_EQ(r.chip.word(0), pattern()[0]);
    EXPECT_NE(r.chip.word(1), pattern()[1]);
}

TEST(EepromFault, FlippedBitReadsInvertedButIsStoredRight) {
    eeprom_options o;
    o.flips = {{20, 3}, {20, 3}, {41, 15}};  // naming a bit twice does not undo it
    chip_rig r(o);
    EXPECT_EQ(r.mw.read(20), pattern()[20] ^ 0x0008);
    EXPECT_EQ(r.mw.read(41), pattern()[41] ^ 0x8000);
    EXPECT_EQ(r.mw.read(21), pattern()[21]);
    r.mw.ewen();
    r.mw.write(20, 0x0000);
    r.clk.advance_us(1500);
    EXPECT_EQ(r.chip.word(20), 0x0000);
    EXPECT_EQ(r.mw.read(20), 0x0008);
}

TEST(EepromFault, StuckDoReadsOneLevelWhateverHappens) {
    for (bool level : {false, true}) {
        eeprom_options o;
        o.do_stuck = level;
        chip_rig r(o);
        bool dummy = !level;
        EXPECT_EQ(r.mw.read(6, &dummy), level ? 0xFFFF : 0x0000);
        EXPECT_EQ(dummy, level);
        EXPECT_EQ(r.chip.data_out(), level) << "CS low";
        r.chip.set_power(false);
        EXPECT_EQ(r.chip.data_out(), level) << "unpowered";
    }
}

}  // namespace
}  // namespace pagerid
