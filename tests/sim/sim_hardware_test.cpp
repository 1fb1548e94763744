#include "sim/sim_hardware.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <vector>

#include "microwire.hpp"
#include "sim/writer.hpp"
#include "support/rig.hpp"

namespace pagerid {
namespace {

namespace fs = std::filesystem;
using test::microwire;

sim_config parsed(const char* value) {
    sim_config c;
    std::string error;
    if (!parse_sim_option(value, c, error)) ADD_FAILURE() << value << ": " << error;
    return c;
}

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int ch; (ch = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(ch));
    return s;
}

// Attaches the devices and powers the writer on slot 1 as start-up leaves it.
struct bus_rig {
    explicit bus_rig(std::FILE* err = stderr) : hw(clk, err) {}
    void attach() {
        hw.attach_to(bus);
        bus.outb(0x378, 0xF1);
    }
    virtual_clock clk;
    sim_hardware hw;
    port_bus bus;
};

TEST(SimHardware, PutsWritersAndPlainPortsOnTheirSlots) {
    virtual_clock clk;
    sim_hardware hw(clk);
    std::string error;
    ASSERT_TRUE(hw.add(parsed("sim,port=2,plain=3"), error)) << error;
    ASSERT_TRUE(hw.add(parsed("sim,nopager"), error)) << error;
    port_bus bus;
    hw.attach_to(bus);
    EXPECT_NE(hw.chip(2), nullptr);
    EXPECT_EQ(hw.chip(1), nullptr) << "no pager";
    EXPECT_EQ(hw.chip(3), nullptr);
    EXPECT_EQ(bus.attached(2), hw.device(2));
    // A plain port reads status 0x7F whatever D0 does; a writer loops D0 back.
    bus.outb(0x3BC, 0x00);
    EXPECT_EQ(bus.inb(0x3BD), 0x7F);
    bus.outb(0x278, 0x00);
    EXPECT_EQ(bus.inb(0x279) & 0x10, 0);
    bus.outb(0x278, 0x01);
    EXPECT_EQ(bus.inb(0x279) & 0x10, 0x10);
}

TEST(SimHardware, TwoDevicesOnOneSlotAreRefusedAndNothingIsAdded) {
    struct clash {
        std::vector<const char*> values;  // the last one is refused
        const char* slot;
    };
    const clash cases[] = {{{"sim", "sim"}, "slot 1 (0x378)"},
                           {{"sim,port=2", "sim,plain=2"}, "slot 2 (0x278)"},
                           {{"sim,plain=1"}, "slot 1 (0x378)"},
                           {{"sim,plain=3,plain=3"}, "slot 3 (0x3BC)"},
                           {{"sim,port=3,plain=2", "sim:x.bin,port=2"}, "slot 2 (0x278)"}};
    for (const auto& c : cases) {
        virtual_clock clk;
        sim_hardware hw(clk);
        std::string error;
        for (std::size_t i = 0; i + 1 < c.values.size(); ++i)
            ASSERT_TRUE(hw.add(parsed(c.values[i]), error)) << error;
        const sim_config last = parsed(c.values.back());
        parallel_port* before = hw.device(last.slot);
        EXPECT_FALSE(hw.add(last, error)) << c.values.back();
        EXPECT_NE(error.find(std::string("two devices on ") + c.slot), std::string::npos) << error;
        EXPECT_EQ(hw.device(last.slot), before) << c.values.back();
    }
}

TEST(SimHardware, PagerFileIsLoadedAndRewrittenAfterEachCycle) {
    test::scoped_tempdir dir;
    std::vector<std::uint8_t> bytes(128, 0x00);
    bytes[10] = 0x12;  // word 5
    bytes[11] = 0x34;
    test::write_file("pager.bin", bytes);

    bus_rig r;
    std::string error;
    ASSERT_TRUE(r.hw.add(parsed("sim:pager.bin"), error)) << error;
    r.attach();
    test::port_pins pins(*r.hw.device(1));
    microwire mw(pins, r.clk);
    EXPECT_EQ(mw.read(5), 0x1234);
    EXPECT_EQ(mw.read(6), 0x0000);

    mw.ewen();
    mw.write(6, 0xABCD);
    EXPECT_EQ(test::read_file("pager.bin"), bytes) << "not before the cycle is done";
    r.clk.advance_us(1500);
    mw.read(0);
    bytes[12] = 0xAB;
    bytes[13] = 0xCD;
    EXPECT_EQ(test::read_file("pager.bin"), bytes);

    mw.eral();
    r.clk.advance_us(6000);
    mw.read(0);
    EXPECT_EQ(test::read_file("pager.bin"), std::vector<std::uint8_t>(128, 0xFF));
}

TEST(SimHardware, AMissingFileIsABlankPagerAndAppearsWithTheFirstCycle) {
    test::scoped_tempdir dir;
    bus_rig r;
    std::string error;
    ASSERT_TRUE(r.hw.add(parsed("sim:new.bin"), error)) << error;
    r.attach();
    test::port_pins pins(*r.hw.device(1));
    microwire mw(pins, r.clk);
    EXPECT_EQ(r.hw.chip(1)->words(), eeprom_93c46::blank());
    mw.read(0);
    mw.ewen();
    EXPECT_FALSE(fs::exists("new.bin")) << "reading and EWEN change nothing";
    mw.write(0, 0x0102);
    r.clk.advance_us(1500);
    mw.ewds();
    std::vector<std::uint8_t> want(128, 0xFF);
    want[0] = 0x01;
    want[1] = 0x02;
    EXPECT_EQ(test::read_file("new.bin"), want);
}

// The end of the simulation is a power loss, and the pager's file agrees
// with the chip: a cycle the clock saw to its end is saved, one cut short is
// lost, as when the writer's power lines drop.
TEST(SimHardware, TheEndOfTheRunLosesACycleStillRunningAsAPowerLossDoes) {
    struct row {
        const char* what;
        std::uint32_t elapsed_us;
        bool power_dropped;  // the lines go low first
        bool kept;
    };
    const row rows[] = {{"end, cycle running", 700, false, false},
                        {"end, cycle just begun", 0, false, false},
                        {"end, cycle's time up but not looked at", 1500, false, true},
                        {"power dropped, cycle running", 700, true, false},
                        {"power dropped, cycle's time up", 1500, true, true}};
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        test::scoped_tempdir dir;
        const std::vector<std::uint8_t> old(128, 0x11);
        test::write_file("p.bin", old);
        {
            bus_rig r;
            std::string error;
            ASSERT_TRUE(r.hw.add(parsed("sim:p.bin"), error)) << error;
            r.attach();
            test::port_pins pins(*r.hw.device(1));
            microwire mw(pins, r.clk);
            mw.ewen();
            mw.write(63, 0x0000);
            r.clk.advance_us(rw.elapsed_us);
            if (rw.power_dropped) r.bus.outb(0x378, 0x01);
        }
        auto want = old;
        if (rw.kept) want[126] = want[127] = 0x00;
        EXPECT_EQ(test::read_file("p.bin"), want);
    }
}

TEST(SimHardware, AnUnreadablePagerFileIsRefused) {
    for (bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "folder" : "fifo");
        test::scoped_tempdir dir;
        if (folder) fs::create_directory("pager.bin");
        else ASSERT_EQ(::mkfifo("pager.bin", 0644), 0);
        virtual_clock clk;
        sim_hardware hw(clk);
        std::string error;
        EXPECT_FALSE(hw.add(parsed("sim:pager.bin"), error)) << "and did not wait for a writer";
        EXPECT_NE(error.find("pager.bin"), std::string::npos) << error;
        EXPECT_EQ(hw.device(1), nullptr);
    }
}

// A word the pager's file could not keep fails the writer's next access,
// so that the operation under way fails as it would with a chip that does
// not keep its words; the failure is said once on err, and each word that
// cannot be kept fails again.
TEST(SimHardware, AFailedSaveFailsTheOperationAndIsSaidOnce) {
    test::scoped_tempdir dir;
    fs::create_directory("d");
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    {
        bus_rig r(err);
        std::string error;
        ASSERT_TRUE(r.hw.add(parsed("sim:d/p.bin"), error)) << error;
        r.attach();
        fs::remove("d");
        test::port_pins pins(*r.hw.device(1));
        microwire mw(pins, r.clk);
        mw.ewen();
        for (int a : {1, 2}) {
            mw.write(a, 0x0000);
            r.clk.advance_us(1500);
            try {
                mw.read(a);
                ADD_FAILURE() << "word " << a << ": the lost save went unreported";
            } catch (const port_error& e) {
                EXPECT_NE(std::string(e.what()).find("d/p.bin"), std::string::npos) << e.what();
            }
            EXPECT_EQ(mw.read(a), 0x0000) << "the next access works";
        }
    }
    const std::string said = contents(err);
    std::fclose(err);
    EXPECT_NE(said.find("d/p.bin"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line: " << said;
}

}  // namespace
}  // namespace pagerid

namespace pagerid {
namespace {

// The pager is in the writer while the file named by seated= exists, or
// inside the windows of seat= on the clock; its chip answers a READ only then.
TEST(SimHardware, APagerSeatedByAFileOrOnASchedule) {
    test::scoped_tempdir dir;
    struct seat_case {
        const char* value;
        std::function<void(bus_rig&, bool in)> put;  // the pager in, or out
    };
    const seat_case cases[] = {
        {"sim,seated=in",
         [](bus_rig&, bool in) {
             if (in) test::write_file("in", "");
             else fs::remove("in");
         }},
        {"sim,seat=1-2",
         [](bus_rig& r, bool in) { r.clk.advance_us(in ? 1'000'000 - r.clk.now_us() : 2'000'000 - r.clk.now_us()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        bus_rig r;
        std::string error;
        ASSERT_TRUE(r.hw.add(parsed(c.value), error)) << error;
        r.attach();
        EXPECT_EQ(r.hw.seated_by_file(), std::string(c.value).find("seated=") != std::string::npos);
        test::port_pins pins(*r.hw.device(1));
        microwire mw(pins, r.clk);
        bool dummy = false;
        mw.read(0, &dummy);
        EXPECT_TRUE(dummy) << "no pager yet: DO high";
        c.put(r, true);
        mw.read(0, &dummy);
        EXPECT_FALSE(dummy) << "seated: the chip's dummy 0";
        c.put(r, false);
        mw.read(0, &dummy);
        EXPECT_TRUE(dummy) << "taken out";
    }
}

}  // namespace
}  // namespace pagerid
