// The unchanged program against an emulated /dev/parport0 whose registers
// are the simulated writer's, on the real clock as a real writer runs.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>

#include "devices/ppdev_device.hpp"
#include "devices/testbed.hpp"
#include "platform/clock.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;

namespace {

struct ppdev_bench {
    explicit ppdev_bench(const eeprom_93c46::image& words = eeprom_93c46::blank())
        : chip(clk, {}, words), writer(&chip), dev(writer) {
        dev.install(tb, 0, 0x378);
        test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
    }
    test::run_result run(const std::vector<std::string>& args) { return tb.run(dir.path(), args); }
    std::string file(const char* name) const { return test::slurp(dir.path() / name); }

    real_clock clk;
    eeprom_93c46 chip;
    sim_writer writer;
    test::emulated_ppdev dev;
    test::testbed tb;  // after the device: its handlers stop first
    test::scoped_tempdir dir;
};

}  // namespace

TEST(PpdevDevice, TheProgramClaimsTheEmulatedPortReadsThePagerAndReleasesIt) {
    eeprom_93c46::image pager = eeprom_93c46::blank();
    pager[8] = 0x5AA5;
    pager[10] = 0x0204;
    ppdev_bench b(pager);
    auto r = b.run({"--video=headless", "--clock=real", "--link=fast", "--writer=ppdev:/dev/parport0",
                    "--keys=F2 ESC Y", "--log=l.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(b.file("l.txt").find("\"READ OK !\""), std::string::npos) << b.file("l.txt");
    EXPECT_EQ(b.dev.calls(PPEXCL), 1);
    EXPECT_EQ(b.dev.calls(PPCLAIM), 1);
    EXPECT_EQ(b.dev.calls(PPRELEASE), 1);
    EXPECT_FALSE(b.dev.claimed_now());
    EXPECT_GT(b.dev.calls(PPRSTATUS), 64 * 16) << "every data bit sampled on the status register";
}
