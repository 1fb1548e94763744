// The FTDI writer's real libftdi and libusb code in this process against an
// emulated FT232R and FT232H at the USB level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devices/ftdi_bench.hpp"
#include "link/link.hpp"
#include "ports/ftdi_port.hpp"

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

}  // namespace

// The FT232H: an FT232R's 250,000 samples a second come back in 64-byte
// packets, more URBs than the emulation's 60-270 us per ioctl can carry, so
// its start-up check finds a bus-paced clock there and refuses it (the
// in-process model of the bus covers the FT232R).
TEST(FtdiDevice, LibftdiOpensTheEmulatedAdapterAndReadsThePager) {
    for (ftdi_chip kind : {ftdi_chip::ft232h}) {
        test::ftdi_bench b(kind, test::word_pattern());
        opened o;
        if (!o.port && test::refused_as_bus_paced(o.error)) GTEST_SKIP() << o.error;
        ASSERT_NE(o.port, nullptr) << o.error;
        EXPECT_EQ(o.description, std::string(ftdi_model_of(kind).name) + " USB adapter EMU00001");
        // The emulation may slow the stream a little (it answers on the real
        // clock, on a shared machine), and the program may then halve the
        // rate: the bound the holds are sized by must still cover the
        // emulated chip's clock.
        const ftdi_clock& c = o.port->byte_clock();
        // A first measurement the emulation slowed can also set the clock
        // somewhat above the aim; never past what the bus can be told from.
        EXPECT_GE(c.upper, b.dev.byte_rate());
        EXPECT_LE(b.dev.byte_rate(), ftdi_model_of(kind).byte_rate * 1.25);
        writer_port w{o.bus, o.clk, 0x378, 0x379, wire_pace{10, 1000, true}};
        word_array got{};
        eeprd(w, got);
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(got[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << k;
        EXPECT_LE(b.dev.largest_bulk_out(), ftdi_usb::chunk);
    }
}

// The emulated chip's byte clock on each rule the sources give: the rate set
// by the vendor's rule is found wrong by the start-up check and set again
// from the measurement, and a read then gives the pager's words.
TEST(FtdiDevice, TheStartUpCheckSetsTheClockAgainWhateverRuleTheChipFollows) {
    for (std::uint32_t per_baud : {1u, 5u, 16u, 20u}) {
        test::ftdi_bench b(ftdi_chip::ft232h, test::word_pattern(), {}, per_baud);
        opened o;
        if (!o.port && test::refused_as_bus_paced(o.error)) GTEST_SKIP() << o.error;
        ASSERT_NE(o.port, nullptr) << per_baud << ": " << o.error;
        const ftdi_clock& c = o.port->byte_clock();
        // Once by the rule, again when the rule was wrong, and halved when
        // the emulation could not carry the stream.
        EXPECT_GE(c.settings, per_baud == ftdi_documented_bytes_per_baud ? 1 : 2) << per_baud;
        const double truth = b.dev.byte_rate();
        EXPECT_LE(truth, 1e6 * 1.25) << per_baud << ": set again from the measurement";
        EXPECT_GE(truth, 1e6 / 4 * 0.9) << per_baud << ": set again from the measurement, halved twice at most";
        EXPECT_NEAR(c.measured, truth, truth * 0.02) << per_baud;
        EXPECT_GE(c.upper, truth) << per_baud << ": the holds' bound must cover the true clock";
        writer_port w{o.bus, o.clk, 0x378, 0x379, wire_pace{10, 1000, true}};
        word_array got{};
        eeprd(w, got);
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(got[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << per_baud << " word " << k;
    }
}
