// The FTDI writer's real libftdi and libusb code in this process against an
// emulated FT232R and FT232H at the USB level, on every rule the sources
// give for the byte clock and at both moments a sample may show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <tuple>

#include "devices/ftdi_bench.hpp"
#include "link/link.hpp"
#include "ports/ftdi_port.hpp"
#include "support/ftdi_wire.hpp"

using namespace pagerid;
using ::testing::HasSubstr;

namespace {

struct opened {
    opened() {
        port = open_ftdi_writer(make_libftdi_usb(), "", clk, error, description, nullptr);
        if (port) {
            bus.attach(1, port.get());
            bus.outb(0x378, 0xF1);
        }
    }
    real_clock clk;
    std::string error, description;
    std::unique_ptr<ftdi_port> port;
    port_bus bus;
};

using clock_case = std::tuple<ftdi_chip, std::uint32_t, bool>;

class FtdiDeviceClock : public ::testing::TestWithParam<clock_case> {};

std::string case_name(const clock_case& c) {
    return std::string(ftdi_model_of(std::get<0>(c)).name) + "_" +
           std::to_string(std::get<1>(c)) + "_per_baud_" +
           (std::get<2>(c) ? "sample_after" : "sample_before");
}

}  // namespace

// The start-up check finds the emulated chip's clock, set again from the
// measurement when the vendor's rule is wrong and lower only when the
// emulated bus cannot carry it (then saying so), with a bound that covers
// the clock; a write and its read-back then put the parallel port's
// commands on the pins with no SK phase or DI set-up shorter than the pace.
TEST_P(FtdiDeviceClock, SettlesOnARateTheBusCarriesAndNoPhaseIsShort) {
    const auto [kind, per_baud, after] = GetParam();
    const std::string where = case_name(GetParam());
    eeprom_options opt;
    opt.twp_us = 5;  // ready at the first look: the wire shows the link alone
    test::ftdi_bench b(kind, eeprom_93c46::blank(), opt, {per_baud, after});
    opened o;
    if (!o.port) {
        const std::string slow = b.too_slow();
        if (!slow.empty()) GTEST_SKIP() << o.error << "\n" << slow;
        FAIL() << where << ": " << o.error;
    }
    const ftdi_clock& c = o.port->byte_clock();
    const double truth = b.dev.byte_rate(), aim = ftdi_model_of(kind).byte_rate;
    std::printf("%s: settled at %.0f bytes/s, rates tried %d: %s\n", where.c_str(), truth, c.settings,
                c.how.c_str());
    EXPECT_EQ(o.description, std::string(ftdi_model_of(kind).name) + " USB adapter EMU00001");
    EXPECT_GE(c.upper, truth) << where << ": the holds' bound must cover the true clock";
    // Within 2 %, or within the error the measurement itself states (a slow
    // emulation on a loaded machine widens it; the bound still covers it).
    EXPECT_NEAR(c.measured, truth, std::max(truth * 0.02, c.upper - c.measured)) << where;
    EXPECT_LE(truth, aim * 1.05) << where;
    if (truth < aim * 0.95) {
        // Only USB's limit takes it below the aim, and the check says so.
        EXPECT_GT(c.carried, 0) << where;
        EXPECT_THAT(c.how, HasSubstr("(USB or this computer held them back); its bit-bang clock "))
            << where;
    } else {
        EXPECT_THAT(c.how, HasSubstr("its bit-bang clock follows the rate set")) << where;
    }

    const wire_pace pace{10, 1000, true};
    word_array words{}, back{};
    for (int k = 0; k < 64; ++k) words[std::size_t(k)] = test::word_pattern()[std::size_t(k)];
    writer_port w{o.bus, o.clk, 0x378, 0x379, pace};
    const std::size_t from = b.dev.trace().size();
    eepwr(w, words);
    checkwrite(w, back);
    EXPECT_EQ(back, words) << where;
    EXPECT_EQ(b.words(), test::word_pattern()) << where;
    const auto trace = b.dev.trace();
    std::vector<test::wire_state> states;
    for (std::size_t i = from; i < trace.size(); ++i) states.push_back({trace[i].first, trace[i].second});
    const test::wire_decode d = test::decode(states, from ? trace[from - 1].first : 0);
    EXPECT_EQ(d.frames, test::lpt_frames(pace, words)) << where;
    EXPECT_GE(d.shortest_sk_phase_ns, 10000u) << where;
    EXPECT_GE(d.shortest_di_setup_ns, 10000u) << where;
    EXPECT_LE(b.dev.largest_bulk_out(), ftdi_usb::chunk) << where;
}

INSTANTIATE_TEST_SUITE_P(Ftdi, FtdiDeviceClock,
                         ::testing::Combine(::testing::Values(ftdi_chip::ft232r, ftdi_chip::ft232h),
                                            ::testing::Values(1u, 4u, 5u, 16u, 20u),
                                            ::testing::Bool()),
                         [](const auto& i) { return case_name(i.param); });
