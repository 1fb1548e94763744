#include "sim/writer.hpp"

#include <gtest/gtest.h>

#include "microwire.hpp"
#include "sim/plain_port.hpp"

namespace pagerid {
namespace {

using test::microwire;

constexpr std::uint8_t powered_idle = 0xF1;  // what start-up leaves: D0, D4-D7 high

struct writer_rig {
    explicit writer_rig(bool pager = true) : w(pager ? &chip : nullptr) {}
    virtual_clock clk;
    eeprom_93c46 chip{clk};
    sim_writer w;
    test::port_pins pins{w};
    microwire mw{pins, clk};
};

TEST(Writer, DataLatchReadsBackAndStatusShowsTheLoopBack) {
    writer_rig r(false);
    for (int v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        r.w.write(0, b);
        ASSERT_EQ(r.w.read(0), b);
        const std::uint8_t s = r.w.read(1);
        ASSERT_EQ(s & 0x10, (b & 0x01) ? 0x10 : 0) << "data " << v;
        ASSERT_EQ(s & ~0x10, 0x6F) << "DO high with no pager, the rest an idle port's";
    }
    plain_port plain;
    for (int v : {0x00, 0x0F, 0x15, 0xFF}) {
        const auto c = static_cast<std::uint8_t>(v);
        r.w.write(2, c);
        plain.write(2, c);
        EXPECT_EQ(r.w.read(2), plain.read(2));
    }
}

TEST(Writer, PassesTheLoopBackTestWhereAPlainPortFails) {
    writer_rig r;
    plain_port plain;
    port_bus bus;
    bus.attach(1, &plain);
    bus.attach(2, &r.w);
    for (int slot : {1, 2}) {
        const std::uint16_t p = port_bus::slot_base[slot - 1];
        bus.outw(p, 0x0055);
        EXPECT_EQ(bus.inw(p) & 0xFF, 0x55) << "echo, slot " << slot;
        bus.outb(p, bus.inb(p) & 0xFE);
        const int low = bus.inb(static_cast<std::uint16_t>(p + 1)) & 0x10;
        bus.outb(p, bus.inb(p) | 0x01);
        const int high = bus.inb(static_cast<std::uint16_t>(p + 1)) & 0x10;
        EXPECT_EQ(low == 0 && high != 0, slot == 2) << "slot " << slot;
    }
}

TEST(Writer, ChipIsPoweredOnlyWhileD4D5D6AreAllHigh) {
    struct power_case {
        std::uint8_t data;
        bool powered;
    };
    const power_case cases[] = {{0x70, true}, {0xF1, true}, {0x7F, true}, {0x00, false},
                                {0x60, false}, {0x50, false}, {0x30, false}, {0x8F, false},
                                {0x55, false}};
    writer_rig r;
    for (const auto& c : cases) {
        r.w.write(0, c.data);
        EXPECT_EQ(r.chip.powered(), c.powered) << std::hex << int(c.data);
    }
}

TEST(Writer, DrivesTheChipOnD1D2D7AndReadsDoOnStatusBit6) {
    writer_rig r;
    r.w.write(0, powered_idle);
    r.mw.ewen();
    r.mw.write(33, 0xC0DE);
    r.clk.advance_us(1500);
    EXPECT_EQ(r.chip.word(33), 0xC0DE);
    bool dummy = true;
    EXPECT_EQ(r.mw.read(33, &dummy), 0xC0DE);
    EXPECT_FALSE(dummy);
    EXPECT_EQ(r.w.read(0) & 0x71, 0x71) << "power and loop-back lines untouched";
}

TEST(Writer, DroppingAPowerLineIsAPowerDip) {
    writer_rig r;
    r.w.write(0, powered_idle);
    r.mw.ewen();
    r.w.write(0, powered_idle & ~0x20);
    r.w.write(0, powered_idle);
    r.mw.write(1, 0x0000);
    r.clk.advance_us(10'000);
    EXPECT_EQ(r.chip.word(1), 0xFFFF);
}

TEST(Writer, WithNoPagerEveryReadGivesAllOnes) {
    writer_rig r(false);
    r.w.write(0, powered_idle);
    EXPECT_EQ(r.mw.read(0), 0xFFFF);
    EXPECT_EQ(r.mw.read(63), 0xFFFF);
}

}  // namespace
}  // namespace pagerid

namespace pagerid {
namespace {

// A pager taken out of the writer loses its power and its pins: DO floats
// high, nothing reaches the chip. Put back into the powered socket it comes
// up as after any power-up, write-disabled; a cycle it was running when
// pulled is lost.
TEST(Writer, APagerTakenOutAndPutBackIsAChipLosingAndRegainingPower) {
    writer_rig r;
    bool in = true;
    r.w.seated_when([&in] { return in; });
    r.w.write(0, powered_idle);
    r.mw.ewen();
    r.mw.write(5, 0x1234);
    r.clk.advance_us(1500);
    ASSERT_EQ(r.chip.word(5), 0x1234);

    in = false;
    bool dummy = false;
    EXPECT_EQ(r.mw.read(5, &dummy), 0xFFFF) << "DO reads the pull-up";
    EXPECT_TRUE(dummy) << "no dummy 0 from an empty writer";
    EXPECT_FALSE(r.chip.powered());
    r.mw.ewen();
    r.mw.write(5, 0x0000);
    r.clk.advance_us(10'000);
    EXPECT_EQ(r.chip.word(5), 0x1234) << "nothing reaches a chip out of the writer";

    in = true;
    EXPECT_EQ(r.mw.read(5, &dummy), 0x1234);
    EXPECT_FALSE(dummy);
    EXPECT_TRUE(r.chip.powered());
    EXPECT_FALSE(r.chip.write_enabled()) << "up as after a power-up";
    r.mw.write(5, 0x0000);
    r.clk.advance_us(10'000);
    EXPECT_EQ(r.chip.word(5), 0x1234) << "a write needs EWEN after the power-up";

    // Pulled while it programs a word: the word keeps its old value.
    r.mw.ewen();
    r.mw.write(5, 0x0000);
    r.clk.advance_us(500);
    in = false;
    r.w.read(1);
    in = true;
    r.w.read(1);
    r.clk.advance_us(10'000);
    EXPECT_EQ(r.chip.word(5), 0x1234);
}

}  // namespace
}  // namespace pagerid
