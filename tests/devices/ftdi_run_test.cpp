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
using test::journal_without_times;
using test::session_keys;

namespace {

class FtdiSameAsSim : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(FtdiSameAsSim, ChipLogScreenshotJournalAndSettingsFile) {
    const std::vector<std::string> args = {"--video=headless", GetParam(), session_keys, "--log=l.txt",
                                           "--screenshot=s.png"};
    test::scoped_tempdir sim_dir;
    test::write_file(sim_dir.path() / "hzk16", std::string(32, '\0'));
    test::write_file(sim_dir.path() / "pager.bin", test::pager_bytes(configured_pager()));
    std::vector<std::string> sim_args = args;
    sim_args.push_back("--writer=sim:pager.bin");
    const auto sim = test::run_pagerid(sim_dir.path(), sim_args);
    ASSERT_EQ(sim.status, 0) << sim.err;

    ftdi_bench b(ftdi_chip::ft232h, configured_pager());
    std::vector<std::string> dev_args = args;
    dev_args.push_back("--writer=ftdi");
    const auto r = b.run(dev_args);
    if (test::refused_as_bus_paced(r.err)) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string log = b.file("l.txt");
    EXPECT_NE(log.find("\"READ OK !\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"WRITE OK !\""), std::string::npos) << log;
    EXPECT_EQ(log, test::slurp(sim_dir.path() / "l.txt"));
    EXPECT_EQ(b.file("s.png"), test::slurp(sim_dir.path() / "s.png")) << "screenshots differ";
    EXPECT_EQ(journal_without_times(b.file("pagerid-journal.csv")),
              journal_without_times(test::slurp(sim_dir.path() / "pagerid-journal.csv")));
    EXPECT_EQ(b.file("foreign.set"), test::slurp(sim_dir.path() / "foreign.set"));
    const auto sim_chip = test::pager_words(test::read_file(sim_dir.path() / "pager.bin"));
    const auto chip = b.words();
    for (int k = 0; k < 64; ++k) EXPECT_EQ(chip[std::size_t(k)], sim_chip[std::size_t(k)]) << "word " << k;
    EXPECT_NE(chip, configured_pager()) << "the write changed the pager";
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
