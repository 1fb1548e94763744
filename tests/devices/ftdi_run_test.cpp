// The unchanged program with --writer=ftdi against an emulated FT232R and
// FT232H at the USB level, on the real clock as a real writer runs: the same
// session leaves the same chip, log, screenshot, journal and settings file
// as on the simulated writer, on the standard and on the fast link.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>

#include "devices/ftdi_bench.hpp"
#include "devices/session.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
using test::ftdi_bench;

using test::configured_pager;
using test::session_keys;

namespace {

using run_case = std::tuple<const char*, ftdi_chip>;

class FtdiSameAsSim : public ::testing::TestWithParam<run_case> {};
class FtdiProbe : public ::testing::TestWithParam<ftdi_chip> {};

const char* name_of(ftdi_chip kind) { return ftdi_model_of(kind).name; }

// What the program said about the adapter's clock when it settled below
// the rate aimed at, for the test's output.
void show_settled(const std::string& err) {
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.find("USB or this computer held them back") != std::string::npos)
            std::printf("%s\n", line.c_str());
}

}  // namespace

TEST_P(FtdiSameAsSim, ChipLogScreenshotJournalAndSettingsFile) {
    const auto [link, kind] = GetParam();
    const std::vector<std::string> args = {"--video=headless", link, session_keys, "--log=l.txt",
                                           "--screenshot=s.png"};
    const test::sim_reference_run sim(args);
    ASSERT_EQ(sim.result.status, 0) << sim.result.err;

    ftdi_bench b(kind, configured_pager());
    std::vector<std::string> dev_args = args;
    dev_args.push_back("--writer=ftdi");
    const auto r = b.run(dev_args);
    show_settled(r.err);
    if (r.status != 0 && r.err.find("the adapter is not used") != std::string::npos) {
        const std::string slow = b.too_slow();
        if (!slow.empty()) GTEST_SKIP() << r.err << slow;
    }
    ASSERT_EQ(r.status, 0) << r.err;

    test::expect_same_as_sim(b, sim);
    EXPECT_LE(b.dev.largest_bulk_out(), ftdi_usb::chunk);
}

INSTANTIATE_TEST_SUITE_P(Ftdi, FtdiSameAsSim,
                         ::testing::Combine(::testing::Values("--link=fast", "--link=standard"),
                                            ::testing::Values(ftdi_chip::ft232r, ftdi_chip::ft232h)),
                         [](const auto& i) {
                             return std::string(std::get<0>(i.param) + 7) + "_" +
                                    name_of(std::get<1>(i.param));
                         });

// probe lists the emulated adapter by its model and serial, and finds the
// writer behind it (detection, then the lines powered down again).
TEST_P(FtdiProbe, ListsTheAdapterAndFindsTheWriterThere) {
    const ftdi_chip kind = GetParam();
    test::ftdi_bench b(kind, configured_pager());
    const auto r = b.run({"probe"});
    show_settled(r.err);
    if (r.status != 0 && (r.out + r.err).find("the adapter is not used") != std::string::npos) {
        const std::string slow = b.too_slow();
        if (!slow.empty()) GTEST_SKIP() << r.out << r.err << slow;
    }
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(name_of(kind)) + " USB adapter EMU00001 ("), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("may open: yes, writer: answers\n"), std::string::npos) << r.out;
    EXPECT_EQ(b.words(), configured_pager()) << "a probe writes nothing";
}

INSTANTIATE_TEST_SUITE_P(Ftdi, FtdiProbe, ::testing::Values(ftdi_chip::ft232r, ftdi_chip::ft232h),
                         [](const auto& i) { return std::string(name_of(i.param)); });
