// Every way a run can end, at every moment it can be waiting or working:
// the signals that end a run end it in order, with the operation under way
// finished, the writer powered down and status 128 + the signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_asan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool under_asan = true;
#else
constexpr bool under_asan = false;
#endif
#else
constexpr bool under_asan = false;
#endif

// Waits for the run as wait_pagerid does, but a run still going after
// `seconds` hangs: it is killed, and the status says so (-1).
test::run_result wait_at_most(int pid, const fs::path& dir, int seconds) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int st = 0;
    while (::waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            ::kill(pid, SIGKILL);
            test::wait_pagerid(pid, dir);
            test::run_result hung;
            hung.err = "hung, killed";
            return hung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    test::run_result r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp_or_empty(dir / ".run.out");
    r.err = slurp_or_empty(dir / ".run.err");
    return r;
}

bool wait_for_text(const fs::path& file, const char* text, int seconds = 60) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < give_up) {
        if (slurp_or_empty(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The last value the trace shows written to the first port's data register.
std::string last_data_write(const fs::path& trace_file) {
    const std::string trace = slurp_or_empty(trace_file);
    const auto last = trace.rfind(" out 0x378 ");
    if (last == std::string::npos) return "none";
    return trace.substr(last + 11, trace.find('\n', last) - last - 11);
}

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

// A screenshot named as a FIFO, read by nobody or by someone: the run goes
// on, a signal ends it with its own status, the writer is powered down, and
// nothing is ever written into the FIFO (nor does the end wait for it).
TEST(Endings, AFifoScreenshotNeverHoldsTheEndOfARunThatASignalEnds) {
    const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
    struct run_here {
        int sig;
        bool read;
        std::unique_ptr<test::scoped_tempdir> dir;
        int reader = -1;
        int pid = -1;
    };
    std::vector<run_here> runs;
    const fs::path start = fs::current_path();
    for (bool read : {false, true}) {
        for (int sig : signals) {
            run_here r{sig, read, std::make_unique<test::scoped_tempdir>()};
            fs::current_path(start);
            const fs::path d = r.dir->path();
            test::write_file(d / "hzk16", std::string(32, '\0'));
            ASSERT_EQ(::mkfifo((d / "s.png").c_str(), 0666), 0);
            if (read) r.reader = ::open((d / "s.png").c_str(), O_RDONLY | O_NONBLOCK);
            runs.push_back(std::move(r));
        }
    }
    for (auto& r : runs)
        r.pid = test::spawn_pagerid(r.dir->path(),
                                    {"--video=headless", "--writer=sim:pager.bin", "--keys=ESC", "--keys-end=wait",
                                     "--log=l.txt", "--trace=t.txt", "--screenshot=s.png"});
    for (auto& r : runs) {
        EXPECT_TRUE(wait_for_text(r.dir->path() / "l.txt", "EXIT  PROGRAM"));
        ::kill(r.pid, r.sig);
    }
    for (auto& r : runs) {
        SCOPED_TRACE(std::string(r.read ? "a FIFO someone reads" : "a FIFO nobody reads") + ", signal " +
                     std::to_string(r.sig));
        const auto res = wait_at_most(r.pid, r.dir->path(), 30);
        EXPECT_EQ(res.status, 128 + r.sig) << res.err;
        EXPECT_EQ(last_data_write(r.dir->path() / "t.txt"), "0x01") << "the writer is powered down";
        EXPECT_NE(res.err.find("pagerid: screenshot not written: cannot create s.png: it is a named pipe"),
                  std::string::npos)
            << res.err;
        EXPECT_NE(slurp_or_empty(r.dir->path() / "l.txt").find("exit " + std::to_string(128 + r.sig)),
                  std::string::npos);
        EXPECT_EQ(fs::status(r.dir->path() / "s.png").type(), fs::file_type::fifo);
        if (r.reader >= 0) {
            char b;
            EXPECT_LE(::read(r.reader, &b, 1), 0) << "nothing was written into it";
            ::close(r.reader);
        }
    }
}

// A log or trace named as a FIFO nobody reads is refused at once (status 2),
// before the writer is touched.
TEST(Endings, AFifoLogOrTraceIsRefusedAtOnce) {
    for (const char* opt : {"--log=fifo", "--trace=fifo"}) {
        test::scoped_tempdir dir;
        test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
        ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0666), 0);
        const int pid =
            test::spawn_pagerid(dir.path(), {"--video=headless", "--writer=sim", "--keys=ESC Y", opt});
        const auto r = wait_at_most(pid, dir.path(), 30);
        EXPECT_EQ(r.status, 2) << opt << ": " << r.err;
        EXPECT_NE(r.err.find("it is a named pipe, not a file"), std::string::npos) << r.err;
    }
}

// Memory runs out in the middle of a write (a limit on the address space
// set on the running program; the allocator told to map every block afresh,
// so that the next allocation, such as the progress bar's flood fill, needs
// new memory): the run stops, says so, powers the writer down and ends with 1.
TEST(Endings, MemoryRunningOutMidWritePowersTheWriterDownAndEndsWithOne) {
    if (under_asan) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    test::scoped_tempdir dir;
    test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
    const int pid = test::spawn_pagerid(
        dir.path(),
        {"--video=headless", "--clock=real", "--writer=sim:pager.bin", "--keys=F3", "--keys-end=wait",
         "--log=l.txt", "--trace=t.txt", "--journal=none"},
        {"GLIBC_TUNABLES=glibc.malloc.mmap_threshold=0"});
    ASSERT_TRUE(wait_for_text(dir.path() / "l.txt", "WRITING..."));
    // No more address space than the program has now.
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    unsigned long long pages = 0;
    statm >> pages;
    ASSERT_GT(pages, 0u);
    rlimit lim{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, nullptr, &lim), 0);
    lim.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
    ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &lim, nullptr), 0);

    const auto r = wait_at_most(pid, dir.path(), 60);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("pagerid: the run stopped: out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(last_data_write(dir.path() / "t.txt"), "0x01") << "the writer is powered down";
    const std::string log = slurp_or_empty(dir.path() / "l.txt");
    EXPECT_EQ(log.find("WRITE OK"), std::string::npos) << "it stopped mid-write";
    EXPECT_NE(log.find("exit 1\n"), std::string::npos);
}

// No thread for the signals (a thread's stack as large as the stack limit,
// more than the address space left): said, status 1, nothing powered.
TEST(Endings, NoThreadForTheSignalsIsSaidAndEndsWithOne) {
    if (under_asan) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    test::scoped_tempdir dir;
    test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
    const auto r = test::run_pagerid(
        dir.path(), {"--video=headless", "--writer=sim", "--keys=ESC Y", "--trace=t.txt"}, {}, [] {
            const rlimit stack{rlim_t(4) << 30, rlim_t(4) << 30};
            const rlimit as{rlim_t(1) << 30, rlim_t(1) << 30};
            ::setrlimit(RLIMIT_STACK, &stack);
            ::setrlimit(RLIMIT_AS, &as);
        });
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("pagerid: cannot start the thread that waits for signals: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "t.txt")) << "nothing was opened, nothing powered";
}

// A slogan file that is a link to a file whose read would wait for ever (the
// kernel's log as root reads it, a trace pipe): the start-up does not wait,
// and the form shows as with no slogan file.
TEST(Endings, ASloganWhoseReadWouldWaitIsLeftOutAtOnce) {
    if (::access("/proc/kmsg", R_OK) != 0) GTEST_SKIP() << "/proc/kmsg is for root";
    // Reading it takes what a syslog daemon has not taken yet; the run reads
    // no more than one chunk once it is empty.
    test::scoped_tempdir dir;
    test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
    fs::create_symlink("/proc/kmsg", dir.path() / "slogan.txt");
    const int pid = test::spawn_pagerid(dir.path(), {"--video=headless", "--writer=sim", "--keys=ESC Y", "--log=l.txt"});
    const auto r = wait_at_most(pid, dir.path(), 30);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp_or_empty(dir.path() / "l.txt").find("exit 0"), std::string::npos);
}
