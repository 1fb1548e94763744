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

TEST(FtdiDevice, LibftdiOpensTheEmulatedAdapterAndReadsThePager) {
    for (ftdi_chip kind : {ftdi_chip::ft232h, ftdi_chip::ft232r}) {
        test::ftdi_bench b(kind, test::word_pattern());
        opened o;
        ASSERT_NE(o.port, nullptr) << o.error;
        EXPECT_EQ(o.description, std::string(ftdi_model_of(kind).name) + " USB adapter EMU00001");
        const ftdi_clock& c = o.port->byte_clock();
        EXPECT_NEAR(c.measured, ftdi_model_of(kind).byte_rate, ftdi_model_of(kind).byte_rate * 0.02);
        writer_port w{o.bus, o.clk, 0x378, 0x379, wire_pace{10, 1000, true}};
        word_array got{};
        eeprd(w, got);
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(got[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << k;
        EXPECT_LE(b.dev.largest_bulk_out(), ftdi_usb::chunk);
    }
}
