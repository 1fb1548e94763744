// Faults of an emulated FTDI adapter at chosen moments, through the real
// libftdi and libusb code: in process at the link (the operation throws
// port_error, nothing is reopened in its middle, the next operation finds
// the adapter again), and through the unchanged program (the screen, the
// status, the journal and the chip).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "devices/ftdi_bench.hpp"
#include "link/link.hpp"
#include "ports/ftdi_port.hpp"

using namespace pagerid;
using ::testing::HasSubstr;
using fault = test::emulated_ftdi::fault;

namespace {

const char* fault_name(fault f) {
    switch (f) {
    case fault::fail_transfer: return "a failed transfer";
    case fault::unplug: return "unplugged";
    case fault::stall: return "no answer";
    default: return "none";
    }
}

}  // namespace

// Each fault at a transfer in the middle of a read and of a write.
TEST(FtdiDeviceFaults, AFaultMidOperationFailsItAndTheNextOperationWorks) {
    for (fault f : {fault::fail_transfer, fault::unplug, fault::stall})
        for (const char* op : {"eeprd", "eepwr"}) {
            const std::string where = std::string(fault_name(f)) + " in " + op;
            test::ftdi_bench b(ftdi_chip::ft232h, test::word_pattern());
            real_clock clk;
            std::string error, description;
            std::FILE* err = std::tmpfile();
            auto port = open_ftdi_writer(make_libftdi_usb(), "", clk, error, description, err);
            if (!port) {
                std::fclose(err);
                const std::string slow = b.too_slow();
                if (!slow.empty()) GTEST_SKIP() << error << "\n" << slow;
                FAIL() << where << ": " << error;
            }
            port_bus bus;
            bus.attach(1, port.get());
            bus.outb(0x378, 0xF1);
            writer_port w{bus, clk, 0x378, 0x379, wire_pace{10, 1000, true}};
            const auto before = b.words();
            // Some way into the operation's stream.
            b.dev.arm(f, std::string(op) == "eeprd" ? 3 : 20);
            word_array img{};
            for (int k = 0; k < 64; ++k) img[std::size_t(k)] = 0x1111u * std::uint32_t(k % 15);
            bool threw = false;
            try {
                if (std::string(op) == "eeprd") eeprd(w, img);
                else eepwr(w, img);
            } catch (const port_error& e) {
                threw = true;
                EXPECT_THAT(e.what(), HasSubstr("FT232H USB adapter EMU00001")) << where;
            }
            EXPECT_TRUE(threw) << where << ": the operation went through";
            EXPECT_FALSE(port->up()) << where;
            if (std::string(op) == "eeprd") {
                EXPECT_EQ(b.words(), before) << where;
            }
            EXPECT_THROW(bus.inb(0x379), port_error) << where << ": no reopen before the next operation";

            b.dev.replug();
            bus.operation_starts();
            if (!port->up()) {
                std::string why;
                try {
                    bus.inb(0x379);
                } catch (const port_error& e) {
                    why = e.what();
                }
                std::fclose(err);
                const std::string slow = b.too_slow();
                if (why.find("the adapter is not used") != std::string::npos && !slow.empty())
                    GTEST_SKIP() << why << "\n" << slow;
                FAIL() << where << ": not found again: " << why;
            }
            word_array again{};
            eeprd(w, again);
            const auto now = b.words();
            for (int k = 0; k < 64; ++k)
                EXPECT_EQ(again[std::size_t(k)], now[std::size_t(k)]) << where << " word " << k;
            std::fclose(err);
        }
}

// Through the program: the adapter pulled out in the middle of F2 or of
// F3. The operation fails as a whole: the screen says ERROR ! (F2) or
// WRITE FAIL (F3), the journal row says link error with the cause, the run
// goes on to its end, and F2 leaves the chip as it was. The adapter is
// still gone when the run ends, so power-down fails and the status is 1, as
// for any writer that could not be powered down.
TEST(FtdiDeviceFaults, UnpluggedMidOperationIsALinkErrorInTheProgram) {
    struct row {
        const char* keys;
        const char* screen;
        const char* journal;
    };
    for (const row rw : {row{"--keys=F2 x ESC Y", "\"ERROR ! \"", "read,link error,FT232H USB adapter EMU00001: "},
                         row{"--keys=F3 x ESC Y", "\"WRITE FAIL  \"", "write,link error,FT232H USB adapter EMU00001: "}}) {
        test::ftdi_bench b(ftdi_chip::ft232h, test::word_pattern());
        // Well into the operation's stream, however many transfers the
        // start-up check took.
        b.dev.arm_in_operation(fault::unplug, 3);
        const auto r = b.run({"--video=headless", "--writer=ftdi", rw.keys, "--log=l.txt"});
        if (r.err.find("the adapter is not used") != std::string::npos) {
            const std::string slow = b.too_slow();
            if (!slow.empty()) GTEST_SKIP() << r.err << slow;
            FAIL() << rw.keys << ": " << r.err;
        }
        EXPECT_EQ(r.status, 1) << rw.keys << ": " << r.err;
        const std::string log = b.file("l.txt");
        EXPECT_NE(log.find(rw.screen), std::string::npos) << rw.keys << ": " << log;
        EXPECT_EQ(log.find(" OK !\""), std::string::npos) << rw.keys << ": " << log;
        const std::string journal = b.file("pagerid-journal.csv");
        EXPECT_NE(journal.find(rw.journal), std::string::npos) << rw.keys << ": " << journal;
        EXPECT_NE(journal.find("No such device"), std::string::npos) << rw.keys << ": " << journal;
        EXPECT_THAT(r.err, HasSubstr("the operation under way fails")) << rw.keys;
        if (std::string(rw.keys).find("F2") != std::string::npos) {
            EXPECT_EQ(b.words(), test::word_pattern());
        }
    }
}
