// Finding the writer, powering it, and ending the run in order.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/shell.hpp"
#include "sim/plain_port.hpp"
#include "support/rig.hpp"
#include "support/wire_probe.hpp"

using namespace pagerid;

namespace {

// A port that echoes the data latch but whose status bit 4 follows a rule of
// its own, to model broken or foreign hardware.
class odd_port : public parallel_port {
public:
    explicit odd_port(bool (*bit4)(std::uint8_t data)) : bit4_(bit4) {}
    std::uint8_t read(int reg) override {
        ++accesses;
        if (reg == 0) return data;
        if (reg == 1) return bit4_(data) ? 0x5F : 0x4F;
        return 0;
    }
    void write(int reg, std::uint8_t v) override {
        ++accesses;
        if (reg == 0) data = v;
    }
    std::uint8_t data = 0;
    int accesses = 0;

private:
    bool (*bit4_)(std::uint8_t);
};

void make_font(const char* name = "hzk16") {
    std::ofstream(name, std::ios::binary) << std::string(64, '\0');
}

}  // namespace

TEST(Detection, FirstPortThatPassesEchoAndLoopBackIsTheWriter) {
    enum kind { none, writer, plain, inverted, always_high, always_low };
    struct row {
        const char* what;
        kind slots[3];
        int lpt_num;
        std::uint16_t lptdata;
    };
    const row rows[] = {
        {"writer on the first port", {writer, none, none}, 1, 0x378},
        {"writer on the second port only", {none, writer, none}, 2, 0x278},
        {"writer on the third port only", {none, none, writer}, 3, 0x3BC},
        {"plain port before the writer", {plain, writer, none}, 2, 0x278},
        {"writers on two ports: the first wins", {none, writer, writer}, 2, 0x278},
        {"loop-back inverted", {inverted, none, none}, 4, 0},
        {"status bit 4 always high", {always_high, none, none}, 4, 0},
        {"status bit 4 always low", {always_low, none, none}, 4, 0},
        {"no port at all", {none, none, none}, 4, 0},
    };
    for (const auto& rw : rows) {
        test::rig r;
        std::vector<std::unique_ptr<parallel_port>> ports;
        for (int s = 0; s < 3; ++s) {
            switch (rw.slots[s]) {
                case none: continue;
                case writer: ports.push_back(std::make_unique<test::wire_probe>(r.clk)); break;
                case plain: ports.push_back(std::make_unique<plain_port>()); break;
                case inverted: ports.push_back(std::make_unique<odd_port>([](std::uint8_t d) { return (d & 1) == 0; })); break;
                case always_high: ports.push_back(std::make_unique<odd_port>([](std::uint8_t) { return true; })); break;
                case always_low: ports.push_back(std::make_unique<odd_port>([](std::uint8_t) { return false; })); break;
            }
            r.bus.attach(s + 1, ports.back().get());
        }
        r.s.find_writer();
        EXPECT_EQ(r.a.lpt.lpt_num, rw.lpt_num) << rw.what;
        EXPECT_EQ(r.a.lpt.lptdata, rw.lptdata) << rw.what;
    }
}

TEST(Detection, PortsAfterTheWriterAreNotTouched) {
    test::rig r;
    test::wire_probe first(r.clk);
    odd_port later([](std::uint8_t d) { return (d & 1) != 0; });
    r.bus.attach(1, &first);
    r.bus.attach(2, &later);
    r.s.find_writer();
    EXPECT_EQ(r.a.lpt.lpt_num, 1);
    EXPECT_EQ(later.accesses, 0);  // the reset writes 0x378, 0x379 and 0x3BC only
}

TEST(Detection, PortResetWritesZeroWordsAtTheThreeAddresses) {
    test::rig r;
    odd_port p1([](std::uint8_t) { return false; }), p3([](std::uint8_t) { return false; });
    p1.data = 0xAA;
    p3.data = 0xAA;
    r.bus.attach(1, &p1);
    r.bus.attach(3, &p3);
    reset_ports(r.bus);
    EXPECT_EQ(p1.data, 0);
    EXPECT_EQ(p3.data, 0);
}

TEST(StartUp, WriterIsPoweredToF1ThenLeftAt01AndIrq7IsMaskedMeanwhile) {
    test::scoped_tempdir dir;
    make_font();
    test::rig r("ESC Y");
    test::wire_probe w(r.clk);
    r.bus.attach(1, &w);
    std::vector<std::uint8_t> writes;
    bool irq_masked_at_power_up = false, powered = false;
    w.on_data = [&](std::uint8_t v) {
        writes.push_back(v);
        if (v == 0xF1 && !powered) {
            powered = true;
            irq_masked_at_power_up = r.bus.pic_mask() & 0x80;
        }
    };
    const int code = system_main(r.pf, r.s);
    EXPECT_EQ(code, 0);
    // Reset, echo, D0 low, D0 high; then the seven power-up steps from 0x55;
    // at the end the six power-down steps from the idle 0xF1.
    const std::vector<std::uint8_t> expected = {0x00, 0x55, 0x54, 0x55, 0x55, 0x55, 0x51, 0x51,
                                                0x71, 0x71, 0xF1, 0xF1, 0xF1, 0xE1, 0xC1, 0x81, 0x01};
    EXPECT_EQ(writes, expected);
    EXPECT_TRUE(irq_masked_at_power_up);
    EXPECT_EQ(w.data, 0x01) << "power-down leaves D0 high and everything else low";
    EXPECT_FALSE(r.bus.pic_mask() & 0x80) << "IRQ 7 unmasked at the end";
    EXPECT_FALSE(r.gfx.is_open());
}

TEST(StartUp, NoWriterDrawsTheWholeScreenThenSaysSoAndEndsWithOne) {
    test::scoped_tempdir dir;
    make_font();
    test::rig r("SPACE");
    plain_port plain;  // echo passes, loop-back fails
    r.bus.attach(1, &plain);
    const std::string log_path = (dir.path() / "events.log").string();
    r.log.open(log_path);
    int writes_after_detection = 0;
    struct counting : parallel_port {
        parallel_port* inner;
        int* count;
        bool counting_on = false;
        std::uint8_t read(int reg) override { return inner->read(reg); }
        void write(int reg, std::uint8_t v) override {
            if (reg == 0 && counting_on) ++*count;
            inner->write(reg, v);
        }
    } spy;
    spy.inner = &plain;
    spy.count = &writes_after_detection;
    r.bus.attach(1, &spy);
    // Detection ends before the screen opens; count from the first drawing on.
    r.fb.on_change([&] { spy.counting_on = true; });
    const int code = system_main(r.pf, r.s);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(writes_after_detection, 0);
    const auto log = test::read_file(log_path);
    const std::string text(log.begin(), log.end());
    const auto title = text.find("KORVANE ALPHANUMERIC PAGER ID PROGRAM");
    const auto fkeys = text.find("\"ESC -- EXIT\"");
    const auto msg = text.find("text 15 350 10 \"PLEASE CONNECT THE ID WRITER THEN RUN THIS PROGRAM!\"");
    ASSERT_NE(msg, std::string::npos);
    EXPECT_LT(title, msg);
    EXPECT_LT(fkeys, msg);
    EXPECT_NE(text.find("bell\nkey 0x20\n", msg), std::string::npos) << text.substr(msg);
    EXPECT_FALSE(r.gfx.is_open());
}

TEST(StartUp, MissingFontFilePrintsItsMessageAndEndsWithOne) {
    test::scoped_tempdir dir;
    test::rig r("SPACE");
    testing::internal::CaptureStdout();
    const int code = system_main(r.pf, r.s);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "\a hanziku.dat file dont open !!");
    EXPECT_FALSE(r.gfx.is_open());
    EXPECT_FALSE(r.bus.pic_mask() & 0x80) << "the interrupt mask was not touched";
}

TEST(StartUp, NoGraphicsScreenPrintsTheErrorAndEndsWithOne) {
    struct broken_display : display {
        bool open(framebuffer&, std::string& e) override {
            e = "no display here";
            return false;
        }
        void close() override {}
    } broken;
    test::scoped_tempdir dir;
    make_font();
    test::rig r("SPACE");
    graphics g(r.fb, broken);
    platform pf{g, r.con, r.clk, r.log, r.files};
    testing::internal::CaptureStdout();
    const int code = system_main(pf, r.s);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "Graphics error: no display here\nPress any key to continue");
}

TEST(StartUp, EndOfTheKeyScriptEndsTheRunInOrderWithThree) {
    test::scoped_tempdir dir;
    make_font();
    test::rig r("");
    test::wire_probe w(r.clk);
    r.bus.attach(1, &w);
    EXPECT_EQ(system_main(r.pf, r.s), 3);
    EXPECT_EQ(w.data, 0x01);
    EXPECT_FALSE(r.gfx.is_open());
}

TEST(StartUp, WithoutAWriterTheRunEndsWithOneHoweverTheMessageIsAnswered) {
    // A key, the key script running out (a closed window or a signal ends
    // the wait the same way): the run ended for want of a writer.
    for (const char* keys : {"SPACE", ""}) {
        test::scoped_tempdir dir;
        make_font();
        test::rig r(keys);
        EXPECT_EQ(system_main(r.pf, r.s), 1) << "keys: '" << keys << "'";
    }
    test::scoped_tempdir dir;
    make_font();
    test::rig r("");
    r.keyq.request_end(0, "window closed");
    EXPECT_EQ(system_main(r.pf, r.s), 1);
}
