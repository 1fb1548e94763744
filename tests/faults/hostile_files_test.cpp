// The built program with hostile things where its data files go: a FIFO, a
// device, a socket, a folder, a dangling link, links to a device and to a
// FIFO. Start-up never hangs on them, F6 touches none of them, and a font
// file that is no file is a missing font.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "files/hostile_files.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

// Runs the program, killing it (and saying so) if it has not ended in 30 s.
test::run_result run_bounded(const fs::path& dir, const std::vector<std::string>& args, bool& hung) {
    const int pid = test::spawn_pagerid(dir, args);
    auto ended = [pid] {
        siginfo_t info{};
        return ::waitid(P_PID, pid_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hung = !ended();
    if (hung) ::kill(pid, SIGKILL);
    return test::wait_pagerid(pid, dir);
}

std::vector<std::string> without_run_files(std::vector<std::string> state) {
    std::erase_if(state, [](const std::string& e) {
        return e.rfind(".run.", 0) == 0 || e.rfind("l.txt ", 0) == 0;
    });
    return state;
}

}  // namespace

TEST(HostileFiles, SettingsFileIsNeitherWaitedOnNorTouched) {
    for (const auto& c : test::hostile_cases) {
        SCOPED_TRACE(c.name);
        test::scoped_tempdir dir;
        test::write_file("hzk16", std::string(32, '\0'));
        const int keep = test::make_hostile(c.kind, "foreign.set");
        if (keep == -2) {
            ADD_FAILURE() << "cannot make it here";
            continue;
        }
        const auto before = without_run_files(test::folder_state());
        bool hung = false;
        // SPACE makes the form differ from what any file holds; x answers SAVE FAIL.
        const auto r = run_bounded(dir.path(), {"--video=headless", "--writer=sim", "--journal=none", "--log=l.txt",
                                                "--keys=SPACE F6 x ESC Y"},
                                   hung);
        if (keep >= 0) ::close(keep);
        ASSERT_FALSE(hung) << "start-up waited on it";
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string log = test::slurp("l.txt");
        EXPECT_NE(log.find("\"SAVE FAIL  \""), std::string::npos);
        EXPECT_NE(log.find("text 130 50 15 \"0\""), std::string::npos) << "the form starts from its defaults";
        EXPECT_EQ(without_run_files(test::folder_state()), before) << "the save touched it";
    }
}

TEST(HostileFiles, FontFileThatIsNoFileIsAMissingFont) {
    for (const auto& c : test::hostile_cases) {
        SCOPED_TRACE(c.name);
        test::scoped_tempdir dir;
        const int keep = test::make_hostile(c.kind, "hzk16");
        if (keep == -2) {
            ADD_FAILURE() << "cannot make it here";
            continue;
        }
        bool hung = false;
        const auto r = run_bounded(dir.path(), {"--video=headless", "--writer=sim", "--journal=none"}, hung);
        if (keep >= 0) ::close(keep);
        ASSERT_FALSE(hung);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("hanziku.dat file dont open"), std::string::npos) << r.out;
    }
}

TEST(HostileFiles, SloganFileThatIsNoFileIsNoSlogan) {
    for (const auto& c : test::hostile_cases) {
        SCOPED_TRACE(c.name);
        test::scoped_tempdir dir;
        test::write_file("hzk16", std::string(32, '\0'));
        const int keep = test::make_hostile(c.kind, "slogan.txt");
        if (keep == -2) {
            ADD_FAILURE() << "cannot make it here";
            continue;
        }
        bool hung = false;
        const auto r = run_bounded(dir.path(), {"--video=headless", "--writer=sim", "--journal=none", "--log=l.txt",
                                                "--keys=ESC Y"},
                                   hung);
        if (keep >= 0) ::close(keep);
        ASSERT_FALSE(hung);
        EXPECT_EQ(r.status, 0) << r.err;
        // As with no slogan file: the lines hold nothing at all.
        EXPECT_NE(test::slurp("l.txt").find("text 460 110 15 \"\""), std::string::npos) << "no slogan lines";
    }
}
