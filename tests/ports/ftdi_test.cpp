// The writer on an FTDI USB adapter in synchronous bit-bang, against the
// simulated writer and chip wired to a model of the adapter on its bus
// (support/ftdi_double.hpp): it must give what the parallel port gives, put
// the same commands on the wire with no phase shorter than its pace
// whichever byte-clock rule the chip follows, fail an operation whose
// transfers fail, and say what to do when the adapter cannot be had.
#include "ports/ftdi_port.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/link.hpp"
#include "ports/trace_io.hpp"
#include "settings/record.hpp"
#include "shell/shell.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/ftdi_double.hpp"
#include "support/ftdi_wire.hpp"
#include "support/rig.hpp"

namespace pagerid {
namespace {

using ::testing::HasSubstr;
using test::adapter_facts;
using test::decode;
using test::ftdi_double;
using test::lpt_frames;
using test::wire_decode;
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
                       bool pager = true, ftdi_chip kind = ftdi_chip::ft232r,
                       adapter_facts facts = {})
        : chip(wire, opt, words), writer(pager ? &chip : nullptr) {
        auto d = std::make_unique<ftdi_double>(r.clk, kind, writer, wire, facts);
        usb = d.get();
        port = open_ftdi_writer(std::move(d), "", r.clk, error, description, err.f);
    }
    bool plug() {
        if (!port) return false;
        r.plug_writer(*port);
        return true;
    }
    writer_port link(wire_pace pace = {}) { return {r.bus, r.clk, 0x378, 0x379, pace}; }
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

const char* name_of(ftdi_chip kind) { return ftdi_model_of(kind).name; }

TEST(FtdiWriter, OpensTheFirstAdapterAndNamesIt) {
    for (ftdi_chip kind : {ftdi_chip::ft232r, ftdi_chip::ft232h}) {
        usb_bench b({}, {}, true, kind);
        ASSERT_NE(b.port, nullptr) << b.error;
        EXPECT_EQ(b.description, std::string(name_of(kind)) + " USB adapter A12345");
        EXPECT_TRUE(b.port->up());
    }
}

TEST(FtdiWriter, StartUpFindsTheWriterInTheFirstSlotAndPowersThePager) {
    usb_bench b(test::word_pattern());
    ASSERT_NE(b.port, nullptr) << b.error;
    b.r.bus.attach(1, b.port.get());
    b.r.s.find_writer();
    EXPECT_EQ(b.r.a.lpt.lpt_num, 1);
    EXPECT_EQ(b.r.a.lpt.lptdata, 0x378);
    b.r.a.lpt.lptstat = 0x379;
    b.r.s.power_up();
    EXPECT_TRUE(b.chip.powered());
    test::eeprd(b.r);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(b.r.a.eeprom[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << k;
    b.r.s.shut_down();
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
    r.s.find_writer();
    EXPECT_EQ(r.a.lpt.lpt_num, 4);
}

// F2 and F3 through the command loop, and the faults a write can meet: the
// adapter gives the same screen, the same words read and the same chip as
// the parallel port, whichever moment its samples show.
struct commands_case {
    const char* what;
    chip_image words;
    eeprom_options opt;
    bool pager;
    const char* keys;
};

std::vector<commands_case> commands_cases() {
    eeprom_options stuck0, stuck1, wp, slow, flip;
    stuck0.do_stuck = false;
    stuck1.do_stuck = true;
    wp.write_protected = true;
    slow.twp_us = 10000;  // slower than the gaps the link leaves: the ready wait covers it
    flip.flips.push_back({50, 3});
    return {
        {"read_and_write_a_pager", good_pager(), {}, true, "F2 F3"},
        {"read_an_empty_chip", test::all_words(0xFFFF), {}, true, "F2 x"},
        {"no_pager", test::all_words(0xFFFF), {}, false, "F3 SPACE F3 SPACE"},
        {"DO_stuck_low", test::all_words(0xFFFF), stuck0, true, "F3 SPACE F3 SPACE"},
        {"DO_stuck_high", test::all_words(0xFFFF), stuck1, true, "F3 SPACE F3 SPACE"},
        {"a_bad_bit_in_word_50", test::all_words(0xFFFF), flip, true, "F3 SPACE F3 SPACE"},
        {"write_protected", test::all_words(0xFFFF), wp, true, "F3 SPACE F3 SPACE"},
        {"slow_write_cycle", test::all_words(0xFFFF), slow, true, "F3 SPACE F3 SPACE"},
    };
}

class FtdiWriterCommands : public ::testing::TestWithParam<commands_case> {};

TEST_P(FtdiWriterCommands, GiveWhatTheParallelPortGives) {
    const commands_case& rw = GetParam();
    auto setup = [](test::rig& r) {
        r.a.rec.incmode = 1;
        r.a.rec.address[0] = 5000;
        r.a.rec.address[1] = 15;
    };
    lpt_bench lpt(rw.words, rw.opt, rw.pager);
    setup(lpt.r);
    lpt.r.keys(rw.keys);
    const outcome want = finish(lpt.r, lpt.chip, prcadd(lpt.r.a));
    for (ftdi_chip kind : {ftdi_chip::ft232r, ftdi_chip::ft232h})
        for (bool after : {false, true}) {
            adapter_facts facts;
            facts.sample_after = after;
            usb_bench usb(rw.words, rw.opt, rw.pager, kind, facts);
            ASSERT_TRUE(usb.plug()) << usb.error;
            setup(usb.r);
            usb.r.keys(rw.keys);
            const int code = prcadd(usb.r.a);
            const outcome got = finish(usb.r, usb.chip, code);
            const std::string where = std::string(rw.what) + " on " + name_of(kind) +
                                      (after ? ", samples after" : ", samples before");
            EXPECT_EQ(got.code, want.code) << where;
            EXPECT_EQ(got.chip, want.chip) << where;
            EXPECT_EQ(got.eeprom, want.eeprom) << where;
            EXPECT_EQ(got.eepary, want.eepary) << where;
            EXPECT_EQ(got.rec, want.rec) << where;
            EXPECT_TRUE(got.screen == want.screen) << where << ": the screens differ";
        }
}

INSTANTIATE_TEST_SUITE_P(FtdiWriter, FtdiWriterCommands, ::testing::ValuesIn(commands_cases()),
                         [](const ::testing::TestParamInfo<commands_case>& i) { return std::string(i.param.what); });

// The bytes a second the model's bus and host carry of the samples: bulk
// packets of the bus speed, two bytes of each modem status, so many packets
// a frame, and no more than the host takes.
double carried_by(ftdi_chip kind, const adapter_facts& f) {
    const bool high = kind == ftdi_chip::ft232h;
    const double data = high ? 510 : 62, frames = high ? 8000 : 1000;
    const double per_frame = f.packets_per_frame ? f.packets_per_frame : high ? 6 : 9;
    double c = data * per_frame * frames;
    if (f.host_packets_per_s > 0) c = std::min(c, data * f.host_packets_per_s);
    return c;
}

std::string facts_text(ftdi_chip kind, const adapter_facts& f) {
    std::string s = std::string(name_of(kind)) + ", " + std::to_string(f.bytes_per_baud) +
                    " bytes per baud period, samples " + (f.sample_after ? "after" : "before");
    if (f.packets_per_frame) s += ", " + std::to_string(f.packets_per_frame) + " packets a frame";
    if (f.host_packets_per_s > 0)
        s += ", host takes " + std::to_string(int(f.host_packets_per_s)) + " packets a second";
    return s;
}

// Adapters whose samples USB or the host cannot carry at the rate aimed at:
// FT232R buses with fewer packet slots, hosts that take fewer packets, and
// a clock ten times the vendor's rule (160 bytes per baud period) behind
// one.
std::vector<std::pair<ftdi_chip, adapter_facts>> busy_adapters() {
    std::vector<std::pair<ftdi_chip, adapter_facts>> v;
    auto add = [&](ftdi_chip kind, std::uint32_t per_baud, std::uint32_t per_frame, double host,
                   bool after) {
        adapter_facts f;
        f.bytes_per_baud = per_baud;
        f.packets_per_frame = per_frame;
        f.host_packets_per_s = host;
        f.sample_after = after;
        v.emplace_back(kind, f);
    };
    add(ftdi_chip::ft232r, 16, 1, 0, false);
    add(ftdi_chip::ft232r, 1, 2, 0, true);
    add(ftdi_chip::ft232r, 20, 3, 0, false);
    add(ftdi_chip::ft232r, 5, 0, 2000, true);
    add(ftdi_chip::ft232h, 16, 0, 1000, false);
    add(ftdi_chip::ft232h, 1, 0, 500, true);
    add(ftdi_chip::ft232h, 160, 0, 1500, false);
    return v;
}

// The wire of a write and its read-back: the parallel port's commands and
// bits, every SK phase and every DI set-up at least the pace, whichever
// byte-clock rule the chip follows, whichever moment a sample shows, and
// when USB or the host holds the clock back. The fast link takes every
// rule at both moments; the standard link, where a hold is hundreds of
// bytes and so shows the bound's error, takes the held-back adapters and a
// few rules (each of its runs plays millions of bytes).
TEST(FtdiWriter, TheWireCarriesTheParallelPortsCommandsAndNoPhaseIsShorterThanItsPace) {
    auto rule = [](ftdi_chip kind, std::uint32_t per_baud, bool after) {
        adapter_facts f;
        f.bytes_per_baud = per_baud;
        f.sample_after = after;
        return std::pair{kind, f};
    };
    std::vector<std::pair<ftdi_chip, adapter_facts>> fast_rows = busy_adapters(),
                                                     standard_rows = busy_adapters();
    for (ftdi_chip kind : {ftdi_chip::ft232r, ftdi_chip::ft232h})
        for (std::uint32_t per_baud : {1u, 4u, 5u, 16u, 20u})
            for (bool after : {false, true}) fast_rows.push_back(rule(kind, per_baud, after));
    standard_rows.push_back(rule(ftdi_chip::ft232r, 1, true));
    standard_rows.push_back(rule(ftdi_chip::ft232r, 20, false));
    standard_rows.push_back(rule(ftdi_chip::ft232h, 5, true));
    standard_rows.push_back(rule(ftdi_chip::ft232h, 16, false));
    word_array words{};
    for (int k = 0; k < 64; ++k) words[std::size_t(k)] = test::word_pattern()[std::size_t(k)];
    for (bool fast : {false, true}) {
        const wire_pace pace = fast ? wire_pace{10, 1000, true} : wire_pace{};
        const auto lpt = lpt_frames(pace, words);
        for (const auto& [kind, facts] : fast ? fast_rows : standard_rows) {
            const std::string where = facts_text(kind, facts) + (fast ? ", 10 us" : ", standard");
            eeprom_options opt;
            opt.twp_us = 5;  // a chip that is ready at the first look: the wire shows the link alone
            usb_bench b(eeprom_93c46::blank(), opt, true, kind, facts);
            ASSERT_TRUE(b.plug()) << where << ": " << b.error;
            writer_port w = b.link(pace);
            const std::uint8_t before = b.usb->trace().back().pins;
            b.usb->clear_trace();
            word_array back{};
            eepwr(w, words);
            checkwrite(w, back);
            EXPECT_EQ(back, words) << where;
            const wire_decode d = decode(b.usb->trace(), before);
            EXPECT_EQ(d.frames, lpt) << where;
            const std::uint64_t pace_ns = std::uint64_t(pace.phase_us) * 1000;
            EXPECT_GE(d.shortest_sk_phase_ns, pace_ns) << where;
            EXPECT_GE(d.shortest_di_setup_ns, pace_ns) << where;
            // And not far over it: the holds are sized from the measured
            // clock (a byte's length at the slowest clock the check settles on).
            const double byte_ns = 1e9 / b.usb->byte_rate();
            EXPECT_LT(double(d.shortest_sk_phase_ns), double(pace_ns) * 1.05 + 2 * byte_ns) << where;
        }
    }
}

// The start-up check on each rule the sources give for the byte clock, and
// on a clock ten times the vendor's rule whose first rate USB cannot carry:
// the rate is set by the vendor's rule, found wrong by the measurement and
// set again, checked at its half, and the holds are sized by a bound the
// true clock never exceeds.
TEST(FtdiWriter, TheStartUpCheckFindsTheByteClockWhateverRuleTheChipFollows) {
    struct row {
        ftdi_chip kind;
        std::uint32_t per_baud, per_frame;
        int settings;
    };
    std::vector<row> rows;
    for (ftdi_chip kind : {ftdi_chip::ft232r, ftdi_chip::ft232h})
        for (std::uint32_t per_baud : {1u, 4u, 5u, 16u, 20u})
            rows.push_back({kind, per_baud, 0, per_baud == ftdi_documented_bytes_per_baud ? 1 : 2});
    // 2.5 and 10 million bytes a second at the first rate: more than the bus carries.
    rows.push_back({ftdi_chip::ft232r, 160, 0, 0});
    rows.push_back({ftdi_chip::ft232h, 160, 1, 0});
    for (const row& rw : rows) {
        adapter_facts facts;
        facts.bytes_per_baud = rw.per_baud;
        facts.packets_per_frame = rw.per_frame;
        const std::string where = facts_text(rw.kind, facts);
        usb_bench b({}, {}, true, rw.kind, facts);
        ASSERT_NE(b.port, nullptr) << where << ": " << b.error;
        const ftdi_clock& c = b.port->byte_clock();
        const double truth = b.usb->byte_rate(), aim = ftdi_model_of(rw.kind).byte_rate;
        if (rw.settings) {
            EXPECT_EQ(c.settings, rw.settings) << where;
        }
        EXPECT_GE(c.upper, truth) << where << ": the bound must cover the true clock";
        EXPECT_LT(c.upper, truth * 1.01) << where;
        EXPECT_NEAR(c.measured, truth, truth * 0.01) << where;
        EXPECT_NEAR(truth, aim, aim * 0.05) << where << ": set again from the measurement";
        EXPECT_THAT(c.how, HasSubstr("its bit-bang clock follows the rate set and runs at about "))
            << where;
        EXPECT_EQ(b.err.text(), "") << where;
    }
}

// When USB or the host carries fewer samples than the clock plays at the
// rate aimed at, the check tells it from a clock that does not follow (at
// half the rate the clock gives more than half) and goes down to the
// fastest rate they carry: no faster than they carry, not much slower, with
// a bound that covers the clock, and says so.
TEST(FtdiWriter, WhenUsbCannotCarryTheRateTheCheckSettlesOnWhatItCarries) {
    for (const auto& [kind, facts] : busy_adapters()) {
        const std::string where = facts_text(kind, facts);
        usb_bench b({}, {}, true, kind, facts);
        ASSERT_NE(b.port, nullptr) << where << ": " << b.error;
        const ftdi_clock& c = b.port->byte_clock();
        const double truth = b.usb->byte_rate(), can = carried_by(kind, facts);
        EXPECT_GE(c.upper, truth) << where << ": the bound must cover the true clock";
        EXPECT_LE(truth, can * 1.02) << where << ": faster than USB carries";
        EXPECT_GE(truth, can * 0.85) << where << ": much slower than USB carries";
        EXPECT_NEAR(c.carried, can, can * 0.03) << where;
        EXPECT_THAT(c.how, HasSubstr("(USB or this computer held them back); its bit-bang clock "))
            << where;
        EXPECT_THAT(c.how, HasSubstr("follows the rate set and runs at about ")) << where;
        EXPECT_THAT(b.err.text(), HasSubstr(b.description + ": " + c.how)) << where;
    }
}

// A clone whose clock ignores the rate, behind a bus that carries it and
// behind one that does not, and a host that carries almost nothing: no rate
// is found where half the rate plays half as fast, down to the slowest the
// divisor reaches, and the adapter is refused, saying what came back.
TEST(FtdiWriter, AClockThatFollowsNoRateIsRefused) {
    struct row {
        ftdi_chip kind;
        double fixed, host;
    };
    for (const row rw : {row{ftdi_chip::ft232r, 12e6, 0}, row{ftdi_chip::ft232h, 12e6, 0},
                         row{ftdi_chip::ft232h, 150000, 0}, row{ftdi_chip::ft232r, 0, 20}}) {
        adapter_facts facts;
        facts.fixed_byte_rate = rw.fixed;
        facts.host_packets_per_s = rw.host;
        const std::string where = facts_text(rw.kind, facts) + ", fixed at " + std::to_string(rw.fixed);
        usb_bench b({}, {}, true, rw.kind, facts);
        EXPECT_EQ(b.port, nullptr) << where;
        EXPECT_THAT(b.error, HasSubstr("bytes/s at every rate set, down to ")) << where;
        EXPECT_THAT(b.error, HasSubstr("never half as fast at half the rate: its bit-bang clock "
                                       "does not follow the rate set, or USB or this computer "
                                       "carries no more than that"))
            << where;
        EXPECT_THAT(b.error, HasSubstr("the adapter is not used")) << where;
    }
}

// Under --trace the link makes its accesses one by one through the tracer,
// which plays no batches: each access is then a round trip to the adapter,
// with the same commands on the wire and no phase shorter than its pace.
TEST(FtdiWriter, TracedTheLinkWorksAccessByAccess) {
    usb_bench b(test::word_pattern());
    ASSERT_TRUE(b.plug()) << b.error;
    std::FILE* sink = std::tmpfile();
    trace_io traced(b.r.bus, b.r.clk, sink);
    writer_port w{traced, b.r.clk, 0x378, 0x379, wire_pace{10, 1000, true}};
    const std::uint8_t before = b.usb->trace().back().pins;
    b.usb->clear_trace();
    const int submits = b.usb->submits;
    word_array got{};
    eeprd(w, got);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(got[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << k;
    // At least one transfer per line change and per status read.
    EXPECT_GT(b.usb->submits - submits, 64 * 16);
    const wire_decode d = decode(b.usb->trace(), before);
    ASSERT_EQ(d.frames.size(), 64u);
    EXPECT_GE(d.shortest_sk_phase_ns, 10000u);
    traced.flush();
    std::fclose(sink);
}

// Each OUT transfer is at most one libftdi chunk, and no more than two are
// queued, in order, on the one endpoint: nothing else gets between them.
TEST(FtdiWriter, TransfersAreAtMostOneChunkQueuedInOrder) {
    for (ftdi_chip kind : {ftdi_chip::ft232r, ftdi_chip::ft232h}) {
        usb_bench b(test::word_pattern(), {}, true, kind);
        ASSERT_TRUE(b.plug()) << b.error;
        test::eeprd(b.r);  // a read's stream is hundreds of chunks long
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(b.r.a.eeprom[std::size_t(k)], test::word_pattern()[std::size_t(k)])
                << name_of(kind) << " word " << k;
        EXPECT_GT(b.usb->submits, 100) << name_of(kind);
        EXPECT_LE(b.usb->largest_submit, ftdi_usb::chunk) << name_of(kind);
        EXPECT_LE(b.usb->most_in_flight, 2u) << name_of(kind);
    }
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
         {"FT232R USB adapter A12345", "switching to synchronous bit-bang mode failed",
          "unable to configure"}},
        {"no bit-bang rate", [](ftdi_double& d) { d.fail_baudrate = true; }, "",
         {"setting the bit-bang rate failed"}},
        {"no latency timer", [](ftdi_double& d) { d.fail_latency = true; }, "",
         {"setting the latency timer failed"}},
        {"buffers stuck", [](ftdi_double& d) { d.fail_purge = true; }, "",
         {"emptying the adapter's buffers failed"}},
        {"writes refused", [](ftdi_double& d) { d.arm(ftdi_double::fault::fail_transfer, 1); }, "",
         {"writing to the adapter failed", "LIBUSB_ERROR_IO"}},
        {"no samples come back", [](ftdi_double& d) { d.arm(ftdi_double::fault::stall, 1); }, "",
         {"gives back no samples of its pins"}},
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

// A transfer that fails, an adapter pulled out, an adapter that stops
// answering, each at a chosen moment of an operation: the operation throws
// port_error naming the adapter and the cause, reads nothing as if it were
// there, does not open the adapter again in its middle, and every access
// after it fails too until the system starts the next operation, which
// finds the adapter again.
TEST(FtdiWriter, AFailedTransferMidOperationFailsThatOperationAndTheNextOneWorks) {
    using fault = ftdi_double::fault;
    struct row {
        const char* what;
        fault f;
        const char* op;  // eeprd, eepwr, checkwrite
        int at;          // the at-th transfer of the operation
        std::size_t only_size;  // 62: a slice of the ready wait
        const char* says;
    };
    const row rows[] = {
        {"transfer fails mid-read", fault::fail_transfer, "eeprd", 60, 0, "LIBUSB_ERROR_IO"},
        {"unplugged mid-read", fault::unplug, "eeprd", 60, 0, "LIBUSB_ERROR_NO_DEVICE"},
        {"stops answering mid-read", fault::stall, "eeprd", 60, 0, "waiting for the adapter's samples"},
        {"transfer fails mid-write", fault::fail_transfer, "eepwr", 40, 0, "LIBUSB_ERROR_IO"},
        {"unplugged mid-write", fault::unplug, "eepwr", 40, 0, "LIBUSB_ERROR_NO_DEVICE"},
        {"unplugged in a ready wait", fault::unplug, "eepwr", 3, 62, "LIBUSB_ERROR_NO_DEVICE"},
        {"stops answering in a ready wait", fault::stall, "eepwr", 3, 62, "waiting for the adapter's samples"},
        {"unplugged mid-check", fault::unplug, "checkwrite", 60, 0, "LIBUSB_ERROR_NO_DEVICE"},
    };
    for (const auto& rw : rows) {
        eeprom_options opt;
        opt.twp_us = 3000;  // busy at the first look after each word: the ready wait polls
        usb_bench b(test::word_pattern(), opt);
        ASSERT_TRUE(b.plug()) << b.error;
        writer_port w = b.link();
        const std::string op = rw.op;
        word_array img{}, want{};
        for (int k = 0; k < 64; ++k) want[std::size_t(k)] = img[std::size_t(k)] = test::word_pattern()[std::size_t(k)] ^ 0x00FFu;
        b.usb->arm(rw.f, rw.at, rw.only_size);
        const int opens_before = b.usb->opens;
        const chip_image before = b.chip.words();
        const std::uint64_t t0 = b.r.clk.now_us();
        try {
            if (op == "eeprd") eeprd(w, img);
            else if (op == "eepwr") eepwr(w, img);
            else checkwrite(w, img);
            ADD_FAILURE() << rw.what << ": the operation went through";
        } catch (const port_error& e) {
            EXPECT_THAT(e.what(), HasSubstr("FT232R USB adapter A12345")) << rw.what;
            EXPECT_THAT(e.what(), HasSubstr(rw.says)) << rw.what;
        }
        EXPECT_LT(b.r.clk.now_us() - t0, 10000000u) << rw.what << ": the failure took too long";
        EXPECT_FALSE(b.port->up()) << rw.what;
        EXPECT_EQ(b.usb->opens, opens_before) << rw.what << ": reopened in the middle";
        if (op != "eepwr") {
            EXPECT_EQ(b.chip.words(), before) << rw.what;
        }
        // Until the next operation starts, every access fails.
        EXPECT_THROW(b.r.bus.inb(0x379), port_error) << rw.what;
        EXPECT_THROW(b.r.bus.outb(0x378, 0xF1), port_error) << rw.what;
        EXPECT_EQ(b.usb->opens, opens_before) << rw.what;

        b.usb->replug();
        b.r.bus.operation_starts();
        EXPECT_TRUE(b.port->up()) << rw.what;
        EXPECT_EQ(b.usb->opens, opens_before + 1) << rw.what;
        // The system powers the pager again after a loss, as at start-up.
        b.r.s.power_up();
        word_array again{};
        eeprd(w, again);
        const chip_image now = b.chip.words();
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(again[std::size_t(k)], now[std::size_t(k)]) << rw.what << " word " << k;
        const std::string said = b.err.text();
        EXPECT_THAT(said, HasSubstr("the operation under way fails")) << rw.what;
        EXPECT_THAT(said, HasSubstr("FT232R USB adapter A12345 is back")) << rw.what;
    }
}

// A chip that never becomes ready: each word's ready wait ends after
// ready_limit_us of elapsed time, however the status reads go, and the
// read-back finds the words unwritten.
TEST(FtdiWriter, ANeverReadyChipCostsTheReadyLimitPerWord) {
    for (ftdi_chip kind : {ftdi_chip::ft232r, ftdi_chip::ft232h}) {
        eeprom_options opt;
        opt.twp_us = 4000000000u;
        usb_bench b(test::all_words(0xFFFF), opt, true, kind);
        ASSERT_TRUE(b.plug()) << b.error;
        writer_port w = b.link(wire_pace{10, 1000, true});
        word_array img{}, back{};
        img.fill(0x1234);
        const std::uint64_t t0 = b.r.clk.now_us();
        eepwr(w, img);
        const std::uint64_t took = b.r.clk.now_us() - t0;
        // 64 ready waits (the first word has none, the disable has one), each
        // the limit and a few frames of the bus to see it out.
        const std::uint64_t frame = ftdi_model_of(kind).frame_us;
        EXPECT_GE(took, 64 * std::uint64_t(ready_limit_us)) << name_of(kind);
        EXPECT_LE(took, 64 * (ready_limit_us + 4 * frame) + 100000) << name_of(kind);
        checkwrite(w, back);
        EXPECT_NE(back, img) << name_of(kind) << ": the read-back must not match";
        EXPECT_EQ(b.chip.word(1), 0xFFFFu) << name_of(kind) << ": word 1 went in while the chip was busy";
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
        if (rw.ok) {
            EXPECT_EQ(serial, rw.serial) << rw.value;
        } else {
            EXPECT_THAT(error, HasSubstr("ftdi")) << rw.value;
        }
    }
}

}  // namespace
}  // namespace pagerid
