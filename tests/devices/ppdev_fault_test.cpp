// Faults of the emulated /dev/parport0 at chosen moments, with the unchanged
// program as a child: every failed ioctl during an operation fails that
// operation — F2 changes nothing on the form and says "ERROR ! " as with no
// pager, F3 says "WRITE FAIL  " and steps nothing, the journal says
// `link error` with the cause — and a port the program cannot use at all
// ends the run with 1.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <linux/ppdev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "devices/ppdev_bench.hpp"
#include "support/pagers.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
using test::ppdev_bench;
using test::ppdev_fault;
using ::testing::HasSubstr;

namespace {

const std::vector<std::string> fast_run = {"--video=headless", "--link=fast", "--writer=ppdev:/dev/parport0",
                                           "--log=l.txt", "--screenshot=s.png"};

std::vector<std::string> with(std::vector<std::string> args, const std::string& keys) {
    args.push_back("--keys=" + keys);
    return args;
}

// What the simulated writer does with the same keys and no fault: the
// screen, and the pager's words afterwards.
struct sim_reference {
    sim_reference(const eeprom_93c46::image& pager, const std::string& keys) {
        test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
        test::write_file(dir.path() / "pager.bin", test::pager_bytes(pager));
        const auto r = test::run_pagerid(dir.path(), {"--video=headless", "--link=fast", "--writer=sim:pager.bin",
                                                      "--keys=" + keys, "--screenshot=s.png", "--journal=none"});
        EXPECT_EQ(r.status, 0) << r.err;
        screenshot = test::slurp(dir.path() / "s.png");
        chip = test::pager_words(test::read_file(dir.path() / "pager.bin"));
    }
    test::scoped_tempdir dir;
    std::string screenshot;
    test::pager_words_t chip{};
};

// How many calls of each register request start-up makes before the first
// operation, and the data writes of the whole run "ESC Y" (power-down last).
struct start_counts {
    int status = 0, data_reads = 0, data_writes = 0, run_data_writes = 0;
};
start_counts count_start_up() {
    ppdev_bench b(test::stepping_pager());
    const auto r = b.run(with(fast_run, "ESC Y"));
    EXPECT_EQ(r.status, 0) << r.err;
    start_counts c;
    c.status = b.dev.calls(PPRSTATUS);
    c.run_data_writes = b.dev.calls(PPWDATA);
    // Power-down: six line changes, each a data read and a data write.
    c.data_writes = c.run_data_writes - 6;
    c.data_reads = b.dev.calls(PPRDATA) - 6;
    return c;
}

std::vector<std::string> journal_rows(const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) rows.push_back(line);
    return rows;
}

std::string cause(const char* what, int err) {
    return std::string("/dev/parport0: ") + what + " failed: " + std::strerror(err);
}

enum class op { read, write, check };

struct moment_case {
    const char* name;
    op during;
    unsigned long request;
    int err;
    const char* register_access;  // as the cause names it
};

void PrintTo(const moment_case& c, std::ostream* os) { *os << c.name; }

class FaultDuringAnOperation : public ::testing::TestWithParam<moment_case> {};

}  // namespace

// The table: a request failing with an errno in the middle of F2, of F3's
// write, or of its check.
TEST_P(FaultDuringAnOperation, FailsThatOperationAsAWholeAndChangesNothingOnTheForm) {
    const moment_case& c = GetParam();
    const start_counts base = count_start_up();
    // Well inside the operation: a read makes about 60 data writes and 16
    // status reads a word, a write about 75 data writes a word.
    // The check's moment on the standard link, where the chip is ready at
    // the first ready read after each word (63 words and the disable): on
    // the fast link that count depends on how fast the port answers.
    int nth = 0;
    switch (c.request) {
        case PPRSTATUS: nth = base.status + (c.during == op::check ? 64 + 100 : 500); break;
        case PPRDATA: nth = base.data_reads + 2000; break;
        default: nth = base.data_writes + 2000; break;
    }
    const std::string keys = c.during == op::read ? "F2 SPACE ESC Y" : "F3 SPACE ESC Y";
    // The form as it was before the key, and the pager a successful F3 leaves.
    const sim_reference before(test::stepping_pager(), "ESC Y");
    const sim_reference written(test::stepping_pager(), "F3 ESC Y");

    ppdev_bench b(test::stepping_pager());
    b.dev.add_fault({c.request, nth, c.err});
    std::vector<std::string> args = with(fast_run, keys);
    if (c.during == op::check) args[1] = "--link=standard";
    const auto r = b.run(args);
    ASSERT_EQ(b.dev.faults_fired(), 1) << "the fault must have hit: " << nth;
    EXPECT_EQ(r.status, 0) << r.err;

    const std::string log = b.file("l.txt");
    EXPECT_EQ(log.find("READ OK"), std::string::npos) << log;
    EXPECT_EQ(log.find("WRITE OK"), std::string::npos) << log;
    if (c.during == op::read) EXPECT_NE(log.find("text 300 370 14 \"ERROR ! \""), std::string::npos) << log;
    else EXPECT_NE(log.find("text 250 370 14 \"WRITE FAIL  \""), std::string::npos) << log;
    EXPECT_EQ(log.find("CHECK WRITING") != std::string::npos, c.during == op::check)
        << "the check runs only after a whole write";
    // No field changed, no address stepped: the screen as before the key.
    EXPECT_EQ(b.file("s.png"), before.screenshot) << "the form changed";

    const auto rows = journal_rows(b.file("pagerid-journal.csv"));
    ASSERT_EQ(rows.size(), 1u);
    const std::string op_name = c.during == op::read ? "read" : "write";
    EXPECT_THAT(rows[0], HasSubstr("," + op_name + ",link error," + cause(c.register_access, c.err) + ","));

    const auto chip = b.words();
    switch (c.during) {
        case op::read: EXPECT_EQ(chip, test::stepping_pager()) << "a read writes nothing"; break;
        case op::write:
            // Broken off: the first words new, the last ones still old.
            EXPECT_EQ(chip[0], written.chip[0]);
            EXPECT_EQ(chip[63], test::stepping_pager()[63]);
            EXPECT_NE(chip[63], written.chip[63]);
            break;
        case op::check: EXPECT_EQ(chip, written.chip) << "the write itself went through"; break;
    }
    EXPECT_FALSE(b.dev.claimed_now());
}

INSTANTIATE_TEST_SUITE_P(
    Ppdev, FaultDuringAnOperation,
    ::testing::Values(
        moment_case{"status_read_mid_read_EIO", op::read, PPRSTATUS, EIO, "reading the status register"},
        moment_case{"data_read_mid_read_EIO", op::read, PPRDATA, EIO, "reading the data register"},
        moment_case{"data_write_mid_read_ENODEV", op::read, PPWDATA, ENODEV, "writing the data register"},
        moment_case{"data_write_mid_write_EIO", op::write, PPWDATA, EIO, "writing the data register"},
        moment_case{"data_read_mid_write_ENXIO", op::write, PPRDATA, ENXIO, "reading the data register"},
        moment_case{"status_read_mid_check_EIO", op::check, PPRSTATUS, EIO, "reading the status register"}),
    [](const auto& i) { return std::string(i.param.name); });

// The port is not dead after a failure: the next F3 writes the pager.
TEST(PpdevFault, TheNextOperationAfterAFailedOneWorks) {
    const start_counts base = count_start_up();
    const sim_reference written(test::stepping_pager(), "F3 ESC Y");
    ppdev_bench b(test::stepping_pager());
    b.dev.add_fault({PPWDATA, base.data_writes + 2000, EIO});
    const auto r = b.run(with(fast_run, "F3 SPACE F3 ESC Y"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = b.file("l.txt");
    const auto fail = log.find("\"WRITE FAIL  \"");
    const auto ok = log.find("\"WRITE OK !\"");
    ASSERT_NE(fail, std::string::npos) << log;
    ASSERT_NE(ok, std::string::npos) << b.file("pagerid-journal.csv");
    EXPECT_LT(fail, ok) << b.file("pagerid-journal.csv");
    EXPECT_EQ(b.words(), written.chip);
    const auto rows = journal_rows(b.file("pagerid-journal.csv"));
    ASSERT_EQ(rows.size(), 2u) << b.file("pagerid-journal.csv");
    EXPECT_THAT(rows[0], HasSubstr(",write,link error,"));
    EXPECT_THAT(rows[1], HasSubstr(",write,write ok,,"));
}

// A release that fails at the end is said; closing the device releases the
// port all the same, and what was done stands.
TEST(PpdevFault, AFailedReleaseAtTheEndIsSaid) {
    ppdev_bench b(test::stepping_pager());
    b.dev.add_fault({PPRELEASE, 1, EIO});
    const auto r = b.run(with(fast_run, "F2 ESC Y"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(b.file("l.txt").find("\"READ OK !\""), std::string::npos);
    EXPECT_THAT(r.err, HasSubstr("/dev/parport0: releasing the port failed: " + std::string(std::strerror(EIO))));
    EXPECT_EQ(b.dev.faults_fired(), 1);
}

// A power-down step that fails once is said, the other steps are done
// all the same and the failed one tried again: the writer ends off.
TEST(PpdevFault, APowerDownStepThatFailsOnceIsSaidAndTriedAgain) {
    const start_counts base = count_start_up();
    ppdev_bench b(test::stepping_pager());
    b.dev.add_fault({PPWDATA, base.data_writes + 1, EIO});
    const auto r = b.run(with(fast_run, "ESC Y"));
    EXPECT_EQ(b.dev.faults_fired(), 1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(cause("writing the data register", EIO)));
    EXPECT_THAT(r.err, HasSubstr("every step went through on a second try"));
    std::lock_guard<std::mutex> g(b.dev.lock());
    EXPECT_EQ(b.writer.read(0), 0x01) << "every line low but the loop-back";
}

// A port that fails from the first access has no writer the system can use.
TEST(PpdevFault, APortFailingFromTheStartIsNoWriter) {
    ppdev_bench b(test::stepping_pager());
    b.dev.add_fault({PPWDATA, 1, EIO, true});
    const auto r = b.run(with(fast_run, "SPACE"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(b.file("l.txt").find("PLEASE CONNECT THE ID WRITER THEN RUN THIS PROGRAM!"), std::string::npos);
    EXPECT_THAT(r.err, HasSubstr(cause("writing the data register", EIO)));
    EXPECT_EQ(b.words(), test::stepping_pager());
}

// The port is there but cannot be used: the run ends with 1, as with no
// writer, and says what to do.
TEST(PpdevFault, AnUnusablePortEndsTheRunWithOne) {
    struct row {
        const char* what;
        const char* other_driver;
        std::vector<ppdev_fault> faults;
        const char* writer;
        const char* says;
    };
    const row rows[] = {
        {"claim refused", "", {{PPCLAIM, 1, EIO, true}}, "--writer=ppdev:/dev/parport0",
         "/dev/parport0: cannot claim the port: Input/output error"},
        {"held by lp", "lp", {{PPCLAIM, 1, EBUSY, true}}, "--writer=ppdev:/dev/parport0",
         "the port is held by another driver (lp); if it is the lp printer driver, unload it"},
        {"no such device", "", {}, "--writer=ppdev:/dev/parport1", "/dev/parport1: no such device"},
    };
    for (const row& rw : rows) {
        ppdev_bench b(test::stepping_pager(), {}, rw.other_driver);
        for (const auto& f : rw.faults) b.dev.add_fault(f);
        const auto r = b.run({"--video=headless", rw.writer, "--keys=ESC Y"});
        EXPECT_EQ(r.status, 1) << rw.what << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(rw.says)) << rw.what;
        EXPECT_EQ(b.dev.calls(PPWDATA), 0) << rw.what << ": no line driven";
    }
}

// No permission on the device: said with the group to join, and the run
// ends with 1 as with no writer.
TEST(PpdevFault, NoPermissionEndsTheRunWithOneAndNamesTheGroup) {
    ppdev_bench b(test::stepping_pager());
    const auto node = b.tb.node_target("/dev/parport0");
    // As on a Debian machine: root:lp 0660, and the user not in lp. Without
    // root, the device's own user loses its permissions instead.
    const group* lp = ::geteuid() == 0 ? ::getgrnam("lp") : nullptr;
    if (lp) {
        ASSERT_EQ(::chown(node.c_str(), 0, lp->gr_gid), 0) << std::strerror(errno);
    }
    std::error_code ec;
    namespace fs = std::filesystem;
    fs::permissions(node, lp ? fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                   fs::perms::group_write
                             : fs::perms::none,
                    ec);
    ASSERT_FALSE(ec) << node << ": " << ec.message();
    bool skipped = false;
    const auto r = b.tb.run_unprivileged(b.dir.path(), {"--video=headless", "--writer=ppdev:/dev/parport0",
                                                         "--keys=ESC Y", "--journal=none"},
                                         skipped);
    if (skipped) GTEST_SKIP() << "the test folder is out of an unprivileged user's reach";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.err, HasSubstr("/dev/parport0: permission denied; "));
    if (lp) {
        EXPECT_THAT(r.err, HasSubstr("the device belongs to group lp: add yourself to it with sudo usermod -aG lp"));
    }
    EXPECT_EQ(b.dev.calls(PPCLAIM), 0) << "never opened";
}
