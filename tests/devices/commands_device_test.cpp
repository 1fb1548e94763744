// The command words against the emulated /dev/parport0, the unchanged
// program on the real clock: probe lists the port and finds the writer
// there, read and write keep and put back a pager, and a port that fails
// mid-write fails the command with the journal's link error.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>

#include <cerrno>
#include <cstring>

#include "devices/ppdev_bench.hpp"
#include "sim/plain_port.hpp"
#include "devices/session.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
using test::ppdev_bench;

using test::configured_pager;

namespace {

// Lays the 64 words out in the byte order of test::pager_bytes, so the result can be compared with
// a file that read has kept or handed to write as its image.
std::string bytes_of(const eeprom_93c46::image& w) {
    test::pager_words_t t{};
    for (std::size_t k = 0; k < 64; ++k) t[k] = w[k];
    const auto b = test::pager_bytes(t);
    return {b.begin(), b.end()};
}

}  // namespace

TEST(PpdevCommands, ProbeListsThePortAndFindsTheWriterThere) {
    // The holder given to the emulated port has to come back in the listing, with an empty one
    // printed as "none". The writer must answer in both cases.
    for (const std::string holder : {"", "lp"}) {
        ppdev_bench b(configured_pager(), {}, holder);
        const auto r = b.run({"probe"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("/dev/parport0: base 0x378, slot 0x378, group "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(", held by " + (holder.empty() ? std::string("none") : holder) +
                             ", may open: yes, writer: answers\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(b.words(), configured_pager()) << "detection touches no word";
        EXPECT_FALSE(b.dev.claimed_now()) << "released at the end";
    }
}

TEST(PpdevCommands, AnEmptyPortIsListedWithNoWriterAnswering) {
    // Port, device and testbed are put together by hand because a plain_port sits behind the node
    // instead of a writer. The base is 0x278 where the other probe case has 0x378, so a fixed
    // address in the listing would fail one of them.
    plain_port empty;
    test::testbed tb;
    test::emulated_ppdev dev(empty);
    dev.install(tb, 0, 0x278);
    test::scoped_tempdir dir;
    const auto r = tb.run(dir.path(), {"probe"});
    // The port is still listed; the status tells the two outcomes apart, 1 here against 0 when a
    // writer answers.
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("/dev/parport0: base 0x278, slot 0x278, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", writer: none answers\n"), std::string::npos) << r.out;
}

TEST(PpdevCommands, ReadThenWriteKeepsAndPutsBackThePager) {
    ppdev_bench b(configured_pager());
    auto r = b.run({"read", "--writer=ppdev:/dev/parport0", "--link=fast", "--image=kept.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared with the known words first, so that a mistake made by read cannot be hidden by
    // write making the same one in reverse.
    EXPECT_EQ(b.file("kept.bin"), bytes_of(configured_pager()));
    ppdev_bench blank;  // another pager, blank
    test::write_file(blank.dir.path() / "kept.bin", b.file("kept.bin"));
    r = blank.run({"write", "--writer=ppdev:/dev/parport0", "--link=fast", "--image=kept.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(blank.words(), configured_pager());
}

TEST(PpdevCommands, APortThatFailsMidWriteFailsTheCommandAsALinkError) {
    ppdev_bench b(configured_pager());
    test::write_file(b.dir.path() / "image.bin", bytes_of(configured_pager()));
    b.dev.add_fault({PPRSTATUS, 200, EIO, true});
    // No backup read first: the fault comes in the write itself.
    const auto r = b.run({"write", "--writer=ppdev:/dev/parport0", "--link=fast", "--image=image.bin", "--no-backup"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("the writer could not be reached"), std::string::npos) << r.err;
    EXPECT_NE(b.file("pagerid-journal.csv").find(",write,link error,"), std::string::npos)
        << b.file("pagerid-journal.csv");
}

// A port whose status register cannot be read is no empty port: probe says
// it fails, and how, for the probe of the machine's devices and of a named
// writer alike.
TEST(PpdevCommands, ProbeShowsAFailingPortAsFailing) {
    for (const bool named : {false, true}) {
        ppdev_bench b(configured_pager());
        b.dev.add_fault({PPRSTATUS, 1, EIO, true});
        const auto r = b.run(named ? std::vector<std::string>{"probe", "--writer=ppdev:/dev/parport0"}
                                   : std::vector<std::string>{"probe"});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("writer: the port failed: /dev/parport0: reading the status register failed: " +
                             std::string(std::strerror(EIO))),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("none answers"), std::string::npos) << r.out;
    }
}
