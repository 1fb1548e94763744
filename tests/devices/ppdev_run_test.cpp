// The unchanged program against an emulated /dev/parport0 whose registers
// are the simulated writer's, on the real clock as a real writer runs: the
// same session leaves the same chip, log, screenshot, journal and settings
// file as on the simulated writer; a port the program cannot use ends the
// run with 1; the real-clock rule.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <sstream>

#include "devices/ppdev_bench.hpp"
#include "devices/session.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
using test::ppdev_bench;

using test::configured_pager;
using test::session_keys;

namespace {

struct same_as_sim_case {
    const char* name;
    const char* writer;
    const char* link;
};

void PrintTo(const same_as_sim_case& c, std::ostream* os) { *os << c.name; }

class SameAsSim : public ::testing::TestWithParam<same_as_sim_case> {};

}  // namespace

// F2, F3 and F6 on the emulated port: every file and the chip as with the
// simulated writer, which runs the same session on the virtual clock.
TEST_P(SameAsSim, ChipLogScreenshotJournalAndSettingsFile) {
    const same_as_sim_case& c = GetParam();
    const std::vector<std::string> args = {"--video=headless", c.link, session_keys, "--log=l.txt",
                                           "--screenshot=s.png"};

    const test::sim_reference_run sim(args);
    ASSERT_EQ(sim.result.status, 0) << sim.result.err;

    ppdev_bench b(configured_pager());
    std::vector<std::string> dev_args = args;
    dev_args.push_back(c.writer);
    const auto r = b.run(dev_args);
    ASSERT_EQ(r.status, 0) << r.err;

    test::expect_same_as_sim(b, sim);
    EXPECT_FALSE(b.dev.claimed_now()) << "released at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Ppdev, SameAsSim,
    ::testing::Values(same_as_sim_case{"ppdev_standard", "--writer=ppdev:/dev/parport0", "--link=standard"},
                      same_as_sim_case{"ppdev_fast", "--writer=ppdev:/dev/parport0", "--link=fast"},
                      same_as_sim_case{"auto_fast", "--writer=auto", "--link=fast"}),
    [](const auto& i) { return std::string(i.param.name); });

// --clock=virtual cannot drive a real writer: the chip programs in real
// time, and a port found by auto is as real as one named.
TEST(PpdevRealClock, VirtualClockWithARealWriterIsRefused) {
    for (const char* writer : {"--writer=ppdev:/dev/parport0", "--writer=auto"}) {
        ppdev_bench b(configured_pager());
        const auto r = b.run({"--video=headless", "--clock=virtual", writer, "--keys=F3 ESC Y"});
        EXPECT_EQ(r.status, 2) << writer << ": " << r.err;
        EXPECT_NE(r.err.find("--clock=virtual cannot drive a real writer (/dev/parport0 at 0x378)"),
                  std::string::npos)
            << writer << ": " << r.err;
        EXPECT_NE(r.err.find("a real writer always runs on the real clock"), std::string::npos) << r.err;
        EXPECT_EQ(b.dev.calls(PPWDATA), 0) << writer << ": no line driven";
        EXPECT_EQ(b.words(), configured_pager());
    }
}

// Headless, the scriptable way, a real writer still runs on the real clock:
// a 93LC46 takes up to 6 ms a word, which the link's ready wait gives it only
// in real time.
TEST(PpdevRealClock, HeadlessWithARealWriterWritesASlowChip) {
    eeprom_options lc46;
    lc46.twp_us = 6000;
    test::scoped_tempdir sim_dir;
    test::write_file(sim_dir.path() / "hzk16", std::string(32, '\0'));
    test::write_file(sim_dir.path() / "pager.bin", test::pager_bytes(configured_pager()));
    const auto sim = test::run_pagerid(sim_dir.path(), {"--video=headless", "--writer=sim:pager.bin,twp=6000",
                                                        "--keys=F3 ESC Y", "--journal=none"});
    ASSERT_EQ(sim.status, 0) << sim.err;

    ppdev_bench b(configured_pager(), lc46);
    const auto r = b.run({"--video=headless", "--writer=ppdev:/dev/parport0", "--keys=F3 ESC Y", "--log=l.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(b.file("l.txt").find("\"WRITE OK !\""), std::string::npos) << b.file("l.txt");
    const auto chip = b.words();
    const auto want = test::pager_words(test::read_file(sim_dir.path() / "pager.bin"));
    for (int k = 0; k < 64; ++k) EXPECT_EQ(chip[std::size_t(k)], want[std::size_t(k)]) << "word " << k;
}
