// The unchanged program with --writer=ftdi against an emulated FT232H at
// the USB level, on the real clock as a real writer runs: the same session
// leaves the same chip, log, screenshot, journal and settings file as on
// the simulated writer, on the standard and on the fast link.
#include <gtest/gtest.h>

#include <sstream>

#include "devices/ftdi_bench.hpp"
#include "devices/session.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
using test::ftdi_bench;

using test::configured_pager;
using test::session_keys;

namespace {

class FtdiSameAsSim : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(FtdiSameAsSim, ChipLogScreenshotJournalAndSettingsFile) {
    const std::vector<std::string> args = {"--video=headless", GetParam(), session_keys, "--log=l.txt",
                                           "--screenshot=s.png"};
    const test::sim_reference_run sim(args);
    ASSERT_EQ(sim.result.status, 0) << sim.result.err;

    ftdi_bench b(ftdi_chip::ft232h, configured_pager());
    std::vector<std::string> dev_args = args;
    dev_args.push_back("--writer=ftdi");
    const auto r = b.run(dev_args);
    if (test::refused_as_bus_paced(r.err)) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;

    test::expect_same_as_sim(b, sim);
    EXPECT_LE(b.dev.largest_bulk_out(), ftdi_usb::chunk);
}

INSTANTIATE_TEST_SUITE_P(Ftdi, FtdiSameAsSim, ::testing::Values("--link=fast", "--link=standard"),
                         [](const auto& i) { return std::string(i.param + 7); });

// probe lists the emulated adapter by its model and serial, and finds the
// writer behind it (detection, then the lines powered down again).
TEST(FtdiProbe, ListsTheAdapterAndFindsTheWriterThere) {
    test::ftdi_bench b(ftdi_chip::ft232h, configured_pager());
    const auto r = b.run({"probe"});
    if (test::refused_as_bus_paced(r.out + r.err)) GTEST_SKIP() << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("FT232H USB adapter EMU00001 ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("may open: yes, writer: answers\n"), std::string::npos) << r.out;
    EXPECT_EQ(b.words(), configured_pager()) << "a probe writes nothing";
}
