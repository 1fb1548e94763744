// What the command words may call good, on the built program against the
// simulated writer: never a pager that is not there or not right, never a
// refusal that touches the chip, never an output that failed; every
// overwrite undone from the journal; every wait ended by a signal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/command_bench.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

using test::bytes_of;
using test::good_pager;
using test::pager_bytes;
using test::pager_words_t;
using bench = test::command_bench;

pager_words_t with_address1(std::uint32_t a) {
    pager_words_t w = good_pager();
    w[0] = std::uint16_t(0x8000 | (a >> 8));
    w[1] = std::uint16_t((a & 0xFF) << 8);
    return w;
}

// In the child: drops to nobody when the tests run as root, so that a
// folder's permissions count, and runs a copy of the program
// that nobody may run, whatever folder the build lies in.
std::function<void()> unprivileged(const fs::path& dir, const std::vector<std::string>& args) {
    return [dir, args] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(125);
        const std::string bin = (dir / "pagerid").string();
        std::vector<char*> argv{const_cast<char*>(bin.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        _exit(125);
    };
}

struct trust_case {
    const char* what;
    std::function<void(bench&)> before;  // files, and runs that make journal rows
    std::vector<std::string> args;
    int status;
    const char* says;                    // on standard error
    std::function<void()> in_child = {};
    bool pager_unchanged = true;         // pager.bin's bytes as before the run
    bool as_nobody = false;              // run without root's rights
};

}  // namespace

TEST(Trust, NoFailureIsCalledGoodAndNoRefusalTouchesThePager) {
    const trust_case cases[] = {
        {"a journalled empty writer is not written back",
         [](bench& b) { ASSERT_EQ(b.run({"read", "--writer=sim:empty.bin,nopager"}).status, 4); },
         {"write", "--writer=sim:pager.bin", "--journal-row=-1"}, 2, "lacks the mark 0x5AA5"},
        {"a journalled all-zero read is not written back",
         [](bench& b) { ASSERT_EQ(b.run({"read", "--writer=sim:stuck.bin,stuck=0"}).status, 4); },
         {"write", "--writer=sim:pager.bin", "--journal-row=-1"}, 2, "has no menu language"},
        {"an image F2 would refuse needs --force",
         [](bench& b) { b.put("ff.bin", std::vector<std::uint8_t>(128, 0xFF)); },
         {"write", "--writer=sim:pager.bin", "--image=ff.bin"}, 2, "--force writes it all the same"},
        {"no pager in the writer: nothing written, the backup read says so",
         [](bench& b) { b.put("ff.bin", std::vector<std::uint8_t>(128, 0xFF)); },
         {"write", "--writer=sim:pager.bin,nopager", "--image=ff.bin", "--force"}, 5, "no pager answered"},
        {"no pager in the writer and no backup read: the read-back alone proves nothing",
         [](bench& b) { b.put("ff.bin", std::vector<std::uint8_t>(128, 0xFF)); },
         {"write", "--writer=sim:pager.bin,nopager", "--image=ff.bin", "--force", "--no-backup"}, 5,
         "no chip answered a READ"},
        {"DO stuck high reads back every 1 bit",
         [](bench& b) { b.put("ff.bin", std::vector<std::uint8_t>(128, 0xFF)); },
         {"write", "--writer=sim:pager.bin,stuck=1", "--image=ff.bin", "--force", "--no-backup"}, 5,
         "no chip answered a READ", {}, false},
        {"DO stuck low reads back every 0 bit",
         [](bench& b) { b.put("zero.bin", std::vector<std::uint8_t>(128, 0x00)); },
         {"write", "--writer=sim:pager.bin,stuck=0", "--image=zero.bin", "--force", "--no-backup"}, 5,
         "no chip ever showed ready", {}, false},
        {"verify on an empty writer",
         [](bench& b) { b.put("ff.bin", std::vector<std::uint8_t>(128, 0xFF)); },
         {"verify", "--writer=sim:pager.bin,nopager", "--image=ff.bin"}, 5, "no chip showed both levels"},
        {"verify with DO stuck low",
         [](bench& b) { b.put("zero.bin", std::vector<std::uint8_t>(128, 0x00)); },
         {"verify", "--writer=sim:pager.bin,stuck=0", "--image=zero.bin"}, 5, "no chip showed both levels"},
        {"an image batch that would step ADDRESS 1 past 2097151",
         [](bench& b) { b.put("top.bin", pager_bytes(with_address1(2097151))); },
         {"write", "--writer=sim:pager.bin", "--image=top.bin", "--count=3"}, 2,
         "pager 2 of 3: ADDRESS 1 is 2097152, above 2097151 (the batch fits 1 pager)"},
        {"an image above the pager's 21 bits",
         [](bench& b) { b.put("far.bin", pager_bytes(with_address1(2097152))); },
         {"write", "--writer=sim:pager.bin", "--image=far.bin"}, 2, "ADDRESS 1 is 2097152, above"},
        {"a forced image batch that would step ADDRESS 1 past 2097151",
         [](bench& b) { b.put("top.bin", pager_bytes(with_address1(2097151))); },
         {"write", "--writer=sim:pager.bin", "--image=top.bin", "--count=2", "--force"}, 2,
         "pager 2 of 2: ADDRESS 1 is 2097152, above 2097151 (the batch fits 1 pager)"},
        {"a journal row read through a link planted at the default name",
         [](bench& b) {
             b.put("real.csv", "time,operation,outcome,detail,image\r\n");
             fs::create_symlink("real.csv", b.dir.path() / "pagerid-journal.csv");
         },
         {"write", "--writer=sim:pager.bin", "--journal-row=-1"}, 2, "a symbolic link, not followed"},
        {"a working folder that cannot be entered",
         [](bench& b) {
             fs::create_directory(b.dir.path() / "shut");
             fs::permissions(b.dir.path() / "shut", fs::perms::owner_all);
             if (::geteuid() != 0) fs::permissions(b.dir.path() / "shut", fs::perms::none);
         },
         {"read", "--writer=sim:pager.bin", "-C", "shut/inner"}, 2, "cannot make the working folder shut/inner",
         {}, true, true},
        {"the simulated pager's file cannot keep the words (a full disk)",
         [](bench& b) { b.put("image.bin", pager_bytes(good_pager(0xB000))); },
         {"write", "--writer=sim:fresh/pager.bin", "--image=image.bin", "--journal=none"}, 5,
         "cannot write the pager file", [] {
             const rlimit lim{64, 64};
             ::setrlimit(RLIMIT_FSIZE, &lim);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bench b;
        fs::create_directory(b.dir.path() / "fresh");
        const auto before = pager_bytes(good_pager());
        b.put("pager.bin", before);
        c.before(b);
        std::function<void()> in_child = c.in_child;
        if (c.as_nobody) {
            fs::copy_file(PAGERID_BINARY, b.dir.path() / "pagerid");
            fs::permissions(b.dir.path(), fs::perms(0711));
            fs::permissions(b.dir.path() / "pagerid", fs::perms(0755));
            in_child = unprivileged(b.dir.path(), c.args);
        }
        const auto r = in_child ? test::run_pagerid(b.dir.path(), c.args, {}, in_child) : b.run(c.args);
        if (r.status == 125) GTEST_SKIP() << "cannot take the rights of nobody here";
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        if (c.pager_unchanged) {
            EXPECT_EQ(test::read_file(b.dir.path() / "pager.bin"), before) << r.err;
        }
    }
}

// Two programs on one pager file would interleave their words: the second
// is refused while the first holds it.
TEST(Trust, ASecondRunOnOnePagerFileIsRefused) {
    bench b;
    b.put("image.bin", pager_bytes(good_pager()));
    const fs::path fifo = b.dir.path() / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int pid = test::spawn_pagerid(b.dir.path(), {"write", "--writer=sim:pager.bin", "--image=image.bin",
                                                       "--count=2", "--journal=none"},
                                        {}, fifo.string());
    // It holds the file while it waits for the second pager.
    for (int i = 0; i < 500 && !b.exists("pager.bin"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bench other;
    const auto r = test::run_pagerid(other.dir.path(), {"read", "--writer=sim:" + (b.dir.path() / "pager.bin").string(),
                                                        "--journal=none"});
    ::kill(pid, SIGTERM);
    test::wait_pagerid(pid, b.dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("is in use by another run of pagerid"), std::string::npos) << r.err;
    EXPECT_EQ(test::run_pagerid(other.dir.path(), {"read", "--writer=sim:" + (b.dir.path() / "pager.bin").string(),
                                                   "--journal=none"})
                  .status,
              0)
        << "free again once the first has ended";
}

// A good pager written over with another image comes back whole from the
// journal's row of what it held.
TEST(Trust, TheBeforeRowPutsThePagerBack) {
    bench b;
    b.put("pager.bin", pager_bytes(good_pager(0xA000)));
    b.put("other.bin", pager_bytes(with_address1(777)));
    ASSERT_EQ(b.run({"write", "--writer=sim:pager.bin", "--image=other.bin"}).status, 0);
    ASSERT_EQ(b.file("pager.bin"), bytes_of(with_address1(777)));
    const auto rows = b.journal();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0][1], "before");
    EXPECT_EQ(rows[0][2], "read ok");
    const auto r = b.run({"write", "--writer=sim:pager.bin", "--journal-row=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(b.file("pager.bin"), bytes_of(good_pager(0xA000))) << "every word, the tail words too";

    // A pager that fails F2's checks is kept all the same with --raw, and
    // the status still says the read failed.
    b.put("odd.bin", std::vector<std::uint8_t>(128, 0x00));
    const auto raw = b.run({"read", "--writer=sim:odd.bin,stuck=0", "--raw", "--image=kept.bin"});
    EXPECT_EQ(raw.status, 4) << raw.err;
    EXPECT_EQ(b.file("kept.bin"), std::string(128, '\0'));
    EXPECT_NE(raw.err.find("its 64 words are saved in kept.bin"), std::string::npos) << raw.err;
    EXPECT_FALSE(b.run({"read", "--writer=sim:odd.bin,stuck=0", "--image=lost.bin"}).status == 0);
    EXPECT_FALSE(b.exists("lost.bin")) << "without --raw a failed read saves nothing";
}

// Standard output that cannot be written fails the run: a script must not
// take a lost result for one.
TEST(Trust, AFailedStandardOutputFailsTheRun) {
    bench b;
    b.put("pager.bin", pager_bytes(good_pager()));
    auto full = test::run_pagerid(b.dir.path(), {"read", "--writer=sim:pager.bin", "--json"}, {}, [] {
        const int f = ::open("/dev/full", O_WRONLY);
        ::dup2(f, 1);
    });
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_NE(full.err.find("cannot write to standard output: No space left on device"), std::string::npos)
        << full.err;
    auto closed = test::run_pagerid(b.dir.path(), {"read", "--writer=sim:pager.bin"}, {}, [] {
        int p[2];
        if (::pipe(p) != 0) _exit(124);
        ::close(p[0]);
        ::dup2(p[1], 1);
    });
    EXPECT_EQ(closed.status, 141) << "as a GNU tool ends on a closed pipe: " << closed.err;
}

// What a journal row says is shown on the terminal with its control bytes
// escaped, and JSON carries the slogans as text.
TEST(Trust, BytesFromFilesAreEscapedAndJsonIsText) {
    bench b;
    b.put("pager.bin", pager_bytes(good_pager()));
    ASSERT_EQ(b.run({"read", "--writer=sim:pager.bin"}).status, 0);
    std::string j = b.file("pagerid-journal.csv");
    const auto at = j.find(",read,read ok,");
    ASSERT_NE(at, std::string::npos);
    j.replace(at, 14, ",read\x1b]0;owned\x07,read ok,");
    b.put("pagerid-journal.csv", j);
    const auto r = b.run({"write", "--writer=sim:pager.bin", "--journal-row=-1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("read\\x1B]0;owned\\x07"), std::string::npos) << r.err;

    pager_words_t w = good_pager();
    w[17] = 0xB0A1;  // 啊, then a backslash and a quote
    w[18] = std::uint16_t('\\' << 8 | '"');
    b.put("pager.bin", pager_bytes(w));
    const auto js = b.run({"read", "--writer=sim:pager.bin", "--json"});
    ASSERT_EQ(js.status, 0) << js.err;
    EXPECT_NE(js.out.find("\"SLOGAN 1\": \"\xE5\x95\x8A\\\\\\\"O WORLD 12345678\""), std::string::npos) << js.out;
}

// The journal is kept as the user's own file: made 0600 whatever the umask,
// never written through a second name.
TEST(Trust, TheJournalIsMadeTheUsersAndNeverAnotherFile) {
    bench b;
    b.put("pager.bin", pager_bytes(good_pager()));
    auto r = test::run_pagerid(b.dir.path(), {"read", "--writer=sim:pager.bin"}, {}, [] { ::umask(0277); });
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(b.run({"read", "--writer=sim:pager.bin"}).status, 0);
    EXPECT_EQ(fs::status(b.dir.path() / "pagerid-journal.csv").permissions(), fs::perms(0600));
    EXPECT_EQ(b.journal().size(), 2u) << "both reads journalled";

    bench h;
    h.put("pager.bin", pager_bytes(good_pager()));
    h.put("elsewhere.csv", "kept as it is\n");
    fs::create_hard_link(h.dir.path() / "elsewhere.csv", h.dir.path() / "pagerid-journal.csv");
    r = h.run({"read", "--writer=sim:pager.bin"});
    EXPECT_NE(r.err.find("a hard link"), std::string::npos) << r.err;
    EXPECT_EQ(h.file("elsewhere.csv"), "kept as it is\n");
}

// A link another user left in a shared sticky folder is not followed by any
// file the program writes, whatever the kernel's protected_symlinks says.
TEST(Trust, ALinkAnotherUserLeftInASharedFolderIsNotFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    bench b;
    b.put("pager.bin", pager_bytes(good_pager()));
    const fs::path shared = b.dir.path() / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    b.put("victim", "the other user's file\n");
    for (const char* opt : {"--log=", "--trace=", "--image=", "--settings="}) {
        SCOPED_TRACE(opt);
        const fs::path link = shared / "planted";
        fs::remove(link);
        fs::create_symlink(b.dir.path() / "victim", link);
        ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
        const auto r = b.run({"read", "--writer=sim:pager.bin", std::string(opt) + link.string()});
        EXPECT_NE(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("left in a folder everyone may write; it is not followed"), std::string::npos) << r.err;
        EXPECT_EQ(b.file("victim"), "the other user's file\n");
    }
}

// Every wait of the command words ends on a signal within a second, with
// the writer powered down: the next pager's line on standard input (a half
// line that never ends, too) and the journal's lock held by another program.
TEST(Trust, EveryWaitEndsOnASignalWithTheWriterPoweredDown) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        for (const bool journal_wait : {false, true}) {
            SCOPED_TRACE(std::string(journal_wait ? "journal lock, " : "next pager, ") + strsignal(sig));
            bench b;
            b.put("pager.bin", pager_bytes(good_pager()));
            const fs::path fifo = b.dir.path() / "in.fifo";
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            int held = -1;
            std::vector<std::string> args = {"write", "--writer=sim:pager.bin", "--image=pager.bin", "--count=2",
                                              "--trace=t.txt", "--link=fast"};
            if (journal_wait) {
                b.put("pagerid-journal.csv", "");
                fs::permissions(b.dir.path() / "pagerid-journal.csv", fs::perms(0600));
                held = ::open((b.dir.path() / "pagerid-journal.csv").c_str(), O_RDWR);
                ASSERT_EQ(::flock(held, LOCK_EX), 0);
                args = {"read", "--writer=sim:pager.bin", "--trace=t.txt", "--link=fast"};
            }
            const int pid = test::spawn_pagerid(b.dir.path(), args, {}, fifo.string());
            // A half line on the input, then nothing more.
            const int w = ::open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(w, 0);
            if (!journal_wait) {
                ASSERT_EQ(::write(w, "abc", 3), 3);
            }
            const char* waiting = journal_wait ? "waiting for another program" : "written and verified";
            for (int i = 0; i < 500 && b.file(".run.err").find(waiting) == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_NE(b.file(".run.err").find(waiting), std::string::npos) << b.file(".run.err");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto t0 = std::chrono::steady_clock::now();
            ::kill(pid, sig);
            const auto r = test::wait_pagerid(pid, b.dir.path());
            const auto took = std::chrono::steady_clock::now() - t0;
            ::close(w);
            if (held >= 0) ::close(held);
            EXPECT_EQ(r.status, 128 + sig) << r.err;
            EXPECT_LT(took, std::chrono::seconds(1));
            const std::string trace = b.file("t.txt");
            const auto last = trace.rfind(" out 0x378 ");
            ASSERT_NE(last, std::string::npos) << trace.substr(trace.size() > 400 ? trace.size() - 400 : 0);
            EXPECT_EQ(trace.substr(last + 11, 4), "0x01") << "the writer powered down";
        }
    }
}
