// Every way a run can end, at every moment it can be waiting or working:
// the signals that end a run end it in order, with the operation under way
// finished, the writer powered down and status 128 + the signal.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "settings/codec.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

struct moment {
    const char* what;
    std::vector<std::string> args;
    const char* wait_for;  // in the log before the signal is sent
    bool powered;          // the writer was powered up by then
};

struct run_here {
    const moment* m;
    int sig;
    test::scoped_tempdir* dir;
    int pid = -1;
};

std::string slurp_or_empty(const fs::path& p) { return fs::exists(p) ? test::slurp(p) : std::string(); }

}  // namespace

TEST(Endings, EverySignalAtEveryMoment) {
    const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
    const std::vector<moment> moments = {
        {"at a start-up message (no font file)",
         {"--video=headless", "--writer=sim:pager.bin", "--keys-end=wait", "--log=l.txt"}, "", false},
        {"in the exit dialog",
         {"--video=headless", "--writer=sim:pager.bin", "--keys=ESC", "--keys-end=wait", "--log=l.txt",
          "--trace=t.txt"},
         "EXIT  PROGRAM", true},
        {"mid-F2 on the real clock",
         {"--video=headless", "--clock=real", "--writer=sim:pager.bin", "--keys=F2", "--keys-end=wait",
          "--log=l.txt", "--trace=t.txt"},
         "READING...", true},
        {"mid-F3 on the real clock",
         {"--video=headless", "--clock=real", "--writer=sim:pager.bin", "--keys=F3", "--keys-end=wait",
          "--log=l.txt", "--trace=t.txt"},
         "WRITING...", true},
    };
    // All runs at once: the real-clock ones take seconds each.
    std::vector<std::unique_ptr<test::scoped_tempdir>> dirs;
    std::vector<run_here> runs;
    const fs::path start = fs::current_path();
    for (const auto& m : moments) {
        for (int sig : signals) {
            dirs.push_back(std::make_unique<test::scoped_tempdir>());
            fs::current_path(start);
            if (m.powered) test::write_file(dirs.back()->path() / "hzk16", std::string(32, '\0'));
            runs.push_back({&m, sig, dirs.back().get()});
        }
    }
    for (auto& r : runs) r.pid = test::spawn_pagerid(r.dir->path(), r.m->args, {"-PAGERID_NOTHING"});
    for (auto& r : runs) {
        const auto log = r.dir->path() / "l.txt";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string l = slurp_or_empty(log);
            // At a start-up message nothing is drawn: give the program a
            // moment to reach its key wait.
            if (*r.m->wait_for ? l.find(r.m->wait_for) != std::string::npos : fs::exists(log)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!*r.m->wait_for) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(r.pid, r.sig);
    }
    for (auto& r : runs) {
        SCOPED_TRACE(std::string(r.m->what) + ", signal " + std::to_string(r.sig));
        const auto res = test::wait_pagerid(r.pid, r.dir->path());
        EXPECT_EQ(res.status, 128 + r.sig) << res.err;
        const std::string log = slurp_or_empty(r.dir->path() / "l.txt");
        EXPECT_NE(log.find("exit " + std::to_string(128 + r.sig)), std::string::npos) << log.substr(0, 300);
        if (!r.m->powered) continue;
        const std::string trace = slurp_or_empty(r.dir->path() / "t.txt");
        const auto last = trace.rfind(" out 0x378 ");
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(trace.substr(last, 16), " out 0x378 0x01\n") << "the writer is powered down";
        const std::string what = r.m->what;
        if (what.find("F3") != std::string::npos) {
            EXPECT_NE(log.find("\"WRITE OK !\""), std::string::npos) << "the write ran to its end";
            settings_record defaults;
            eeprom_image expect{};
            encode_image(defaults, expect, encoding::pager);
            const auto chip = test::pager_words(test::read_file(r.dir->path() / "pager.bin"));
            for (int k = 0; k < 64; ++k) EXPECT_EQ(chip[std::size_t(k)], expect[std::size_t(k)]) << "word " << k;
        }
        if (what.find("F2") != std::string::npos) {
            EXPECT_NE(log.find("ERROR ! "), std::string::npos) << "the read ran to its end (a blank chip)";
        }
    }
}
