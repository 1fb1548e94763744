// The writer on an FTDI USB adapter, against the simulated writer and chip
// wired to the adapter's pins: it must give what the parallel port gives,
// keep every line state at least as long on the wire as the host asked,
// and say what to do when the adapter cannot be had.
#include "ports/ftdi_port.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/link.hpp"
#include "settings/record.hpp"
#include "shell/shell.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/ftdi_double.hpp"
#include "support/rig.hpp"

namespace pagerid {
namespace {

using ::testing::HasSubstr;
using test::ftdi_double;
using test::usb_costs;
using chip_image = eeprom_93c46::image;

// A pager configured by hand, as the pager tests use it.
chip_image good_pager() {
    chip_image im{};
    im[0] = 0x8030; im[1] = 0x3900;
    im[2] = 0x8000; im[3] = 0x6400;
    im[4] = 0x0030; im[5] = 0x3900;
    im[6] = 0x9FFF; im[7] = 0xFF00;
    im[8] = 0x5AA5;
    im[9] = 0x8010;
    im[10] = 0x8482;
    im[11] = 0x1234;
    im[12] = 0x8300;
    for (int k = 57; k < 64; ++k) im[std::size_t(k)] = std::uint16_t(0xA000 + k);
    return im;
}

// What the stream of messages on err says.
struct captured_err {
    captured_err() : f(std::tmpfile()) {}
    ~captured_err() { std::fclose(f); }
    std::string text() const {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += char(c);
        return s;
    }
    std::FILE* f;
};

// A pager in a writer wired to an adapter, the adapter plugged into a
// headless machine and opened as the system would.
struct usb_bench {
    explicit usb_bench(const chip_image& words = test::all_words(0xFFFF), eeprom_options opt = {},
                       bool pager = true, usb_costs costs = usb_costs::full_speed(),
                       ftdi_chip kind = ftdi_chip::ft232r, unsigned seed = 1)
        : chip(wire, opt, words), writer(pager ? &chip : nullptr) {
        auto d = std::make_unique<ftdi_double>(r.clk, kind, writer, wire, costs, "A12345", seed);
        usb = d.get();
        port = open_ftdi_writer(std::move(d), "", r.clk, error, description, err.f);
    }
    bool plug() {
        if (!port) return false;
        r.plug_writer(*port);
        return true;
    }
    test::rig r;
    virtual_clock wire;
    eeprom_93c46 chip;
    sim_writer writer;
    ftdi_double* usb = nullptr;
    captured_err err;
    std::string error, description;
    std::unique_ptr<ftdi_port> port;
};

// The same pager straight on the parallel port.
struct lpt_bench {
    explicit lpt_bench(const chip_image& words = test::all_words(0xFFFF), eeprom_options opt = {},
                       bool pager = true)
        : chip(r.clk, opt, words), writer(pager ? &chip : nullptr) {
        r.plug_writer(writer);
    }
    test::rig r;
    eeprom_93c46 chip;
    sim_writer writer;
};

// Everything a run leaves that a user or a pager sees.
struct outcome {
    int code = 0;
    eeprom_image eeprom{}, eepary{};
    settings_record rec;
    chip_image chip{};
    std::vector<std::uint8_t> screen;
};

outcome finish(test::rig& r, eeprom_93c46& chip, int code) {
    outcome o;
    o.code = code;
    o.eeprom = r.a.eeprom;
    o.eepary = r.a.eepary;
    o.rec = r.a.rec;
    o.chip = chip.words();
    o.screen = r.fb.snapshot().px;
    return o;
}

TEST(FtdiWriter, OpensTheFirstAdapterAndNamesIt) {
    for (ftdi_chip kind : {ftdi_chip::ft232r, ftdi_chip::ft232h}) {
        usb_bench b({}, {}, true, usb_costs::high_speed(), kind);
        ASSERT_NE(b.port, nullptr) << b.error;
        EXPECT_EQ(b.description, std::string(ftdi_model_of(kind).name) + " USB adapter A12345");
        EXPECT_TRUE(b.port->up());
    }
}

TEST(FtdiWriter, StartUpFindsTheWriterInTheFirstSlotAndPowersThePager) {
    usb_bench b(test::word_pattern());
    ASSERT_NE(b.port, nullptr) << b.error;
    b.r.bus.attach(1, b.port.get());
    reset_ports(b.r.a);
    detect_writer(b.r.a);
    EXPECT_EQ(b.r.a.lpt.lpt_num, 1);
    EXPECT_EQ(b.r.a.lpt.lptdata, 0x378);
    b.r.a.lpt.lptstat = 0x379;
    power_up(b.r.a);
    b.usb->settle();
    EXPECT_TRUE(b.chip.powered());
    test::eeprd(b.r);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(b.r.a.eeprom[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << k;
    power_down(b.r.a);
    b.usb->settle();
    EXPECT_FALSE(b.chip.powered());
}

// An adapter with nothing on its pins: the inputs float high, so the
// loop-back test fails and the system finds no writer.
TEST(FtdiWriter, AnAdapterWithoutAWriterIsNoWriter) {
    struct open_pins : parallel_port {
        std::uint8_t read(int) override { return 0xFF; }
        void write(int, std::uint8_t) override {}
    } nothing;
    test::rig r;
    virtual_clock wire;
    std::string error, description;
    auto port = open_ftdi_writer(
        std::make_unique<ftdi_double>(r.clk, ftdi_chip::ft232r, nothing, wire), "", r.clk, error,
        description, nullptr);
    ASSERT_NE(port, nullptr) << error;
    r.bus.attach(1, port.get());
    detect_writer(r.a);
    EXPECT_EQ(r.a.lpt.lpt_num, 4);
}

// F2 and F3 through the command loop, and the faults a write can meet: the
// adapter gives the same screen, the same words read and the same chip as
// the parallel port.
TEST(FtdiWriter, CommandsGiveWhatTheParallelPortGives) {
    eeprom_options stuck0, stuck1, wp, slow, flip;
    stuck0.do_stuck = false;
    stuck1.do_stuck = true;
    wp.write_protected = true;
    // Slower than any gap the link leaves on either backend. The FTDI wire
    // may hold a state longer than the host, never shorter: on the first
    // write, before the port has learned the link's steps, the gap after
    // word 0 comes to nearly 8 ms, so a 6 ms chip would get that word.
    slow.twp_us = 10000;
    flip.flips.push_back({50, 3});
    struct row {
        const char* what;
        chip_image words;
        eeprom_options opt;
        bool pager;
        const char* keys;
    };
    const row rows[] = {
        {"read and write a pager", good_pager(), {}, true, "F2 F3"},
        {"read an empty chip", test::all_words(0xFFFF), {}, true, "F2 x"},
        {"no pager", test::all_words(0xFFFF), {}, false, "F3 SPACE F3 SPACE"},
        {"DO stuck low", test::all_words(0xFFFF), stuck0, true, "F3 SPACE F3 SPACE"},
        {"DO stuck high", test::all_words(0xFFFF), stuck1, true, "F3 SPACE F3 SPACE"},
        {"a bad bit in word 50", test::all_words(0xFFFF), flip, true, "F3 SPACE F3 SPACE"},
        {"write-protected", test::all_words(0xFFFF), wp, true, "F3 SPACE F3 SPACE"},
        {"slow write cycle", test::all_words(0xFFFF), slow, true, "F3 SPACE F3 SPACE"},
    };
    auto setup = [](test::rig& r) {
        r.a.rec.incmode = 1;
        r.a.rec.address[0] = 5000;
        r.a.rec.address[1] = 15;
    };
    for (const auto& rw : rows) {
        lpt_bench lpt(rw.words, rw.opt, rw.pager);
        setup(lpt.r);
        lpt.r.keys(rw.keys);
        const outcome want = finish(lpt.r, lpt.chip, prcadd(lpt.r.a));
        for (ftdi_chip kind : {ftdi_chip::ft232r, ftdi_chip::ft232h}) {
            usb_bench usb(rw.words, rw.opt, rw.pager,
                          kind == ftdi_chip::ft232r ? usb_costs::full_speed() : usb_costs::high_speed(),
                          kind);
            ASSERT_TRUE(usb.plug()) << usb.error;
            setup(usb.r);
            usb.r.keys(rw.keys);
            const int code = prcadd(usb.r.a);
            usb.usb->settle();
            const outcome got = finish(usb.r, usb.chip, code);
            const std::string where = std::string(rw.what) + " on " + ftdi_model_of(kind).name;
            EXPECT_EQ(got.code, want.code) << where;
            EXPECT_EQ(got.chip, want.chip) << where;
            EXPECT_EQ(got.eeprom, want.eeprom) << where;
            EXPECT_EQ(got.eepary, want.eepary) << where;
            EXPECT_EQ(got.rec, want.rec) << where;
            EXPECT_TRUE(got.screen == want.screen) << where << ": the screens differ";
        }
    }
}

// Records, on the host's side of the port, every line change with the time
// the host left it alone: its hold outside the port's own calls, which is
// what the link asked for (its waits).
class host_recorder : public parallel_port {
public:
    host_recorder(parallel_port& inner, const clock& clk) : inner_(inner), clk_(clk) {}
    // Starts the record with the lines as they are now.
    void begin(std::uint8_t data) {
        states.assign(1, {ftdi_pins_for(data), 0});
        last_exit_ = clk_.now_us();
        inside_ = 0;
    }
    std::uint8_t read(int reg) override {
        const std::uint64_t t0 = clk_.now_us();
        const std::uint8_t v = inner_.read(reg);
        inside_ += clk_.now_us() - t0;
        return v;
    }
    void write(int reg, std::uint8_t v) override {
        const std::uint64_t t0 = clk_.now_us();
        inner_.write(reg, v);
        const std::uint64_t t1 = clk_.now_us();
        if (reg != 0) return;
        const std::uint8_t pins = ftdi_pins_for(v);
        if (!states.empty() && states.back().pins == pins) {
            inside_ += t1 - t0;
            return;
        }
        if (!states.empty()) states.back().asked_us = t0 - last_exit_ - inside_;
        states.push_back({pins, 0});
        last_exit_ = t1;
        inside_ = 0;
    }
    struct state {
        std::uint8_t pins;
        std::uint64_t asked_us;
    };
    std::vector<state> states;

private:
    parallel_port& inner_;
    const clock& clk_;
    std::uint64_t last_exit_ = 0, inside_ = 0;
};

// The wire against the host: the same states in the same order, none
// shorter than asked (up to the idle cap).
void expect_wire_keeps_the_host(const host_recorder& host, const std::vector<test::wire_state>& wire,
                                const std::string& where) {
    ASSERT_GE(host.states.size(), 2u) << where;
    ASSERT_FALSE(wire.empty()) << where;
    // The state the record began in shows on the wire only if it got more
    // bytes after the wire's record began.
    std::size_t i = wire[0].pins == host.states[0].pins ? 0 : 1;
    std::size_t w = 0;
    ASSERT_GE(wire.size(), host.states.size() - i) << where << ": states were lost on the wire";
    std::uint64_t shortest_margin = ~0ull;
    for (; i + 1 < host.states.size(); ++i, ++w) {
        ASSERT_EQ(wire[w].pins, host.states[i].pins) << where << ": state " << i;
        const std::uint64_t held_ns = wire[w + 1].start_ns - wire[w].start_ns;
        const std::uint64_t asked_ns =
            std::min<std::uint64_t>(host.states[i].asked_us, ftdi_port::cover_cap_us) * 1000;
        ASSERT_GE(held_ns, asked_ns) << where << ": state " << i << " (pins 0x" << std::hex
                                     << int(host.states[i].pins) << std::dec << ") held "
                                     << held_ns << " ns, asked " << asked_ns;
        shortest_margin = std::min(shortest_margin, held_ns - asked_ns);
    }
    EXPECT_LT(shortest_margin, 10000u) << where << ": the check never came close to a limit";
}

TEST(FtdiWriter, NoStateOnTheWireIsShorterThanTheHostAsked) {
    struct row {
        const char* what;
        ftdi_chip kind;
        usb_costs costs;
        bool fast;
    };
    const row rows[] = {
        {"FT232R, standard", ftdi_chip::ft232r, usb_costs::full_speed(), false},
        {"FT232H, standard", ftdi_chip::ft232h, usb_costs::high_speed(), false},
        {"FT232R, 10 us phases", ftdi_chip::ft232r, usb_costs::full_speed(), true},
        {"FT232H, 10 us phases", ftdi_chip::ft232h, usb_costs::high_speed(), true},
    };
    for (const auto& rw : rows)
        for (unsigned seed : {1u, 2u, 3u}) {
            const std::string where = std::string(rw.what) + ", seed " + std::to_string(seed);
            eeprom_options opt;
            if (rw.fast) opt.twp_us = 5;  // a chip that keeps up with the fast link
            usb_bench b(eeprom_93c46::blank(), opt, true, rw.costs, rw.kind, seed);
            ASSERT_NE(b.port, nullptr) << b.error;
            host_recorder rec(*b.port, b.r.clk);
            // The link at the standard pace or at the fast one; the port and
            // the adapter keep host time.
            writer_port w{b.r.bus, b.r.clk, 0x378, 0x379, rw.fast ? wire_pace{10, 1000, true} : wire_pace{}};
            word_array eeprom{}, eepary{};
            b.r.bus.attach(1, &rec);
            b.r.bus.outb(0x378, 0xF1);
            b.usb->settle();
            b.usb->clear_trace();
            rec.begin(0xF1);
            for (int k = 0; k < 64; ++k) eeprom[std::size_t(k)] = test::word_pattern()[std::size_t(k)];
            eepwr(w, eeprom);
            checkwrite(w, eepary);
            b.r.bus.outb(0x378, 0x00);
            b.usb->settle();
            expect_wire_keeps_the_host(rec, b.usb->trace(), where);
            for (int k = 0; k < 64; ++k)
                EXPECT_EQ(eepary[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << where << " word " << k;
        }
}

// In standard mode every clock phase on the wire lasts a whole wait unit.
TEST(FtdiWriter, EveryClockPhaseOnTheWireLastsAWaitUnit) {
    usb_bench b(test::word_pattern(), {}, true, usb_costs::full_speed(), ftdi_chip::ft232r, 7);
    ASSERT_TRUE(b.plug()) << b.error;
    b.usb->settle();
    b.usb->clear_trace();
    test::eeprd(b.r);
    b.r.bus.outb(0x378, 0x00);
    b.usb->settle();
    const auto& t = b.usb->trace();
    int phases = 0;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
        if (((t[i].pins ^ t[i - 1].pins) & ftdi_pin::sk) == 0) continue;
        // From this SK edge to the next one.
        std::size_t j = i + 1;
        while (j < t.size() && ((t[j].pins ^ t[i].pins) & ftdi_pin::sk) == 0) ++j;
        if (j == t.size()) break;
        EXPECT_GE(t[j].start_ns - t[i].start_ns, std::uint64_t(wait_unit_us) * 1000) << "edge " << i;
        ++phases;
    }
    // Per word: 9 command bits and 16 data bits, two phases each, less the
    // first command bit's low phase, which SK is already in.
    EXPECT_GE(phases, 64 * 49);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(b.r.a.eeprom[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << k;
}

// A status read costs one pin read; line changes cost no round trip.
TEST(FtdiWriter, OnlyStatusReadsWaitForTheAdapter) {
    usb_bench b(test::word_pattern());
    ASSERT_TRUE(b.plug()) << b.error;
    const int reads_before = b.usb->pin_reads;
    const std::uint64_t t0 = b.r.clk.now_us();
    test::eeprd(b.r);
    const std::uint64_t took = b.r.clk.now_us() - t0;
    EXPECT_EQ(b.usb->pin_reads - reads_before, 64 * 16);
    // The waits the link asks for, plus one control transfer per status read,
    // and a little for the rest.
    const std::uint64_t floor = (3393 + 50) * std::uint64_t(wait_unit_us);
    const std::uint64_t reads = 64 * 16 * std::uint64_t(usb_costs::full_speed().control_us);
    EXPECT_GE(took, floor);
    EXPECT_LT(took, floor + reads + floor / 20) << "took " << took << " us";
}

TEST(FtdiWriter, StartUpErrorsSayWhatToDo) {
    struct row {
        const char* what;
        std::function<void(ftdi_double&)> fault;
        const char* serial;
        std::vector<const char*> says;
    };
    const row rows[] = {
        {"no adapter", [](ftdi_double& d) { d.unplug(); }, "",
         {"no FTDI USB adapter found", "0403:6001 FT232R", "0403:6014 FT232H", "lsusb"}},
        {"another serial", [](ftdi_double&) {}, "B999",
         {"no FTDI USB adapter found with serial B999", "0403:6001"}},
        {"held by ftdi_sio", [](ftdi_double& d) { d.open_gives = ftdi_open_status::busy; }, "",
         {"FT232R USB adapter (0403:6001)", "ftdi_sio", "sudo modprobe -r ftdi_sio"}},
        {"no permission", [](ftdi_double& d) { d.open_gives = ftdi_open_status::no_permission; }, "",
         {"permission denied", "60-pagerid-ftdi.rules",
          "sudo udevadm control --reload && sudo udevadm trigger", "plug the adapter in again"}},
        {"open fails", [](ftdi_double& d) { d.open_gives = ftdi_open_status::failed; }, "",
         {"cannot open it", "ftdi_usb_reset failed"}},
        {"no bit-bang mode", [](ftdi_double& d) { d.fail_bitmode = true; }, "",
         {"FT232R USB adapter A12345", "switching to bit-bang mode failed", "unable to configure"}},
        {"no bit-bang rate", [](ftdi_double& d) { d.fail_baudrate = true; }, "",
         {"setting the bit-bang rate failed"}},
        {"buffers stuck", [](ftdi_double& d) { d.fail_purge = true; }, "",
         {"emptying the adapter's buffers failed"}},
        {"writes refused", [](ftdi_double& d) { d.fail_write = true; }, "",
         {"writing to the adapter failed", "usb bulk write failed"}},
        {"clock four times fast", [](ftdi_double& d) { d.true_byte_ns = 500; }, "",
         {"bit-bang clock plays about 2000", "not the 500000", "not used"}},
        {"clock twice slow", [](ftdi_double& d) { d.true_byte_ns = 4000; }, "",
         {"bit-bang clock plays about 250", "not the 500000"}},
    };
    for (const auto& rw : rows) {
        test::rig r;
        virtual_clock wire;
        sim_writer writer;
        auto d = std::make_unique<ftdi_double>(r.clk, ftdi_chip::ft232r, writer, wire);
        rw.fault(*d);
        std::string error, description;
        auto port = open_ftdi_writer(std::move(d), rw.serial, r.clk, error, description, nullptr);
        EXPECT_EQ(port, nullptr) << rw.what;
        for (const char* s : rw.says) EXPECT_THAT(error, HasSubstr(s)) << rw.what;
    }
}

TEST(FtdiWriter, ABuildWithoutLibftdiSaysSo) {
    test::rig r;
    std::string error, description;
    EXPECT_EQ(open_ftdi_writer(nullptr, "", r.clk, error, description), nullptr);
    EXPECT_EQ(error, "this build has no FTDI writer (built with PAGERID_FTDI=OFF)");
}

// The factory the launcher calls, on whatever this machine has: no adapter
// on a test machine, or no libftdi in the build.
TEST(FtdiWriter, TheLaunchersFactorySaysWhyThereIsNoAdapter) {
    test::rig r;
    std::string error, description;
    auto port = open_ftdi_writer("", r.clk, error, description);
    if (port) GTEST_SKIP() << "an adapter is plugged in: " << description;
    if (make_libftdi_usb())
        EXPECT_THAT(error, HasSubstr("FT232R")) << "built with libftdi1";
    else
        EXPECT_EQ(error, "this build has no FTDI writer (built with PAGERID_FTDI=OFF)");
}

// Trips a fault at the n-th status read, in the middle of an operation.
class tripwire : public parallel_port {
public:
    tripwire(parallel_port& inner, int at, std::function<void()> trip)
        : inner_(inner), at_(at), trip_(std::move(trip)) {}
    std::uint8_t read(int reg) override {
        if (reg == 1 && ++reads_ == at_) trip_();
        return inner_.read(reg);
    }
    void write(int reg, std::uint8_t v) override { inner_.write(reg, v); }
    // Counts from here on (start-up's detection reads the status too).
    void arm() { reads_ = 0; }

private:
    parallel_port& inner_;
    int at_, reads_ = 0;
    std::function<void()> trip_;
};

TEST(FtdiWriter, AnAdapterLostMidReadFailsThatReadAndTheNextOneWorks) {
    struct row {
        const char* what;
        std::function<void(ftdi_double&)> lose, restore;
        const char* says;
    };
    const row rows[] = {
        {"unplugged", [](ftdi_double& d) { d.unplug(); }, [](ftdi_double& d) { d.replug(); },
         "LIBUSB_ERROR_NO_DEVICE"},
        {"writes fail", [](ftdi_double& d) { d.fail_write = true; },
         [](ftdi_double& d) { d.fail_write = false; }, "writing to the adapter failed"},
        {"pin reads fail", [](ftdi_double& d) { d.fail_read_pins = true; },
         [](ftdi_double& d) { d.fail_read_pins = false; }, "reading the pins failed"},
    };
    for (const auto& rw : rows) {
        usb_bench b(test::word_pattern());
        ASSERT_NE(b.port, nullptr) << b.error;
        // Word 20's first data bit.
        tripwire trip(*b.port, 20 * 16 + 1, [&] { rw.lose(*b.usb); });
        b.r.plug_writer(trip);
        trip.arm();
        const int opens_before = b.usb->opens;
        const std::uint64_t t0 = b.r.clk.now_us();
        test::eeprd(b.r);
        const std::uint64_t took = b.r.clk.now_us() - t0;
        for (int k = 0; k < 20; ++k) EXPECT_EQ(b.r.a.eeprom[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << rw.what << " " << k;
        // Word 20 may have bits from before the loss; the rest read as no writer.
        for (int k = 21; k < 64; ++k) EXPECT_EQ(b.r.a.eeprom[std::size_t(k)], 0xFFFFu) << rw.what << " " << k;
        EXPECT_LT(took, 5000000u) << rw.what << ": the failed read took too long";
        EXPECT_FALSE(b.port->up()) << rw.what;
        // Looked for again at most once a second while it was gone.
        EXPECT_LE(b.usb->opens - opens_before,
                  int(took / ftdi_port::reopen_interval_us) + 1) << rw.what;

        rw.restore(*b.usb);
        b.r.clk.advance_us(ftdi_port::reopen_interval_us);
        test::eeprd(b.r);
        EXPECT_TRUE(b.port->up()) << rw.what;
        for (int k = 0; k < 64; ++k) EXPECT_EQ(b.r.a.eeprom[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << rw.what << " again " << k;
        EXPECT_EQ(b.chip.words(), test::word_pattern()) << rw.what << ": the pager must keep its words";
        const std::string said = b.err.text();
        EXPECT_THAT(said, HasSubstr("FT232R USB adapter A12345")) << rw.what;
        EXPECT_THAT(said, HasSubstr(rw.says)) << rw.what;
        EXPECT_THAT(said, HasSubstr("the writer reads as empty until the adapter is back")) << rw.what;
        EXPECT_THAT(said, HasSubstr("FT232R USB adapter A12345 is back")) << rw.what;
    }
}

TEST(FtdiWriter, TheWriterOptionNamesAnAdapterBySerial) {
    struct row {
        const char* value;
        bool ok;
        const char* serial;
    };
    const row rows[] = {
        {"ftdi", true, ""},        {"ftdi:A12345", true, "A12345"}, {"ftdi:", false, ""},
        {"ftdi:A 1", false, ""},   {"ftdix", false, ""},            {"ppdev:/dev/parport0", false, ""},
    };
    for (const auto& rw : rows) {
        std::string serial = "unchanged", error;
        EXPECT_EQ(parse_ftdi_writer(rw.value, serial, error), rw.ok) << rw.value;
        if (rw.ok) EXPECT_EQ(serial, rw.serial) << rw.value;
        else EXPECT_THAT(error, HasSubstr("ftdi")) << rw.value;
    }
}

}  // namespace
}  // namespace pagerid
