// The hands-free batch on the built program: the simulated writer's pager
// seated and taken out on a schedule of the run's clock (seat=), each pager
// written once it has settled, nothing written to a pager half seated or
// twice to one left in, the bell and the JSON line per pager, and a summary
// per outcome at the end of every batch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/command_bench.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

using test::good_pager;
using test::pager_bytes;
using test::pager_words_t;
using bench = test::command_bench;

// seat= windows: pager k in the writer from 2k - 1 to 2k seconds, k = 1..n,
// and what more is given.
std::string writer_seating(int n, const std::string& more = "") {
    std::string w = "--writer=sim:pager.bin";
    for (int k = 1; k <= n; ++k) w += ",seat=" + std::to_string(2 * k - 1) + "-" + std::to_string(2 * k);
    return w + more;
}

pager_words_t with_address1(std::uint32_t a) {
    pager_words_t w = good_pager();
    w[0] = std::uint16_t(0x8000 | (a >> 8));
    w[1] = std::uint16_t((a & 0xFF) << 8);
    return w;
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t nl = s.find('\n'); nl != std::string::npos; nl = s.find('\n', from)) {
        out.push_back(s.substr(from, nl - from));
        from = nl + 1;
    }
    return out;
}

// The journal's rows as operation and outcome: "before read ok", "write write ok".
std::vector<std::string> what_rows_say(const bench& b) {
    std::vector<std::string> out;
    for (const auto& r : b.journal()) out.push_back(r.size() > 2 ? r[1] + " " + r[2] : "?");
    return out;
}

// Runs pagerid in dir on a terminal (script(1) gives it one).
std::string on_a_terminal(const fs::path& dir, const std::string& args) {
    const std::string cmd = "cd '" + dir.string() + "' && script -qec '" + std::string(PAGERID_BINARY) + " " + args +
                            "' /dev/null 2>&1 </dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n = 0;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

// Five pagers, each in the writer for a second; between the second and the
// third the pager only touches the contacts, twice for a tenth of a second.
// Each is written once, the addresses stepping, and nothing while half in.
TEST(HandsFree, FivePagersOnAScheduleAreEachWrittenOnceAndTheHalfSeatedOneNot) {
    bench b;
    b.put("image.bin", pager_bytes(good_pager()));
    const std::string seats = writer_seating(5, ",seat=4.4-4.5,seat=4.6-4.7");
    auto r = b.run({"write", "--image=image.bin", "--count=5", "--wait-for-pager", "--link=fast", seats, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> want;
    for (int k = 0; k < 5; ++k) {
        want.push_back(k == 0 ? "before blank pager" : "before read ok");
        want.push_back("write write ok");
    }
    EXPECT_EQ(what_rows_say(b), want) << "one backup and one write per pager: none twice, none while half in";
    const auto rows = b.writes();
    ASSERT_EQ(rows.size(), 5u);
    const char* addr1[] = {"12345", "12346", "12347", "12348", "12349"};
    const char* addr2[] = {"15", "8", "9", "10", "11"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rows[i][5], addr1[i]) << "pager " << i + 1;
        EXPECT_EQ(rows[i][7], addr2[i]) << "pager " << i + 1;
    }
    EXPECT_NE(r.err.find("pager 3 of 5 answers on and off: push it fully into the writer"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("pager 2 of 5: written and verified (address 1 12346); take it out\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("pager 5 of 5: written and verified (address 1 12349)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pagerid: written: 5 pagers: ADDRESS 1 12345 to 12349; ADDRESS 2 8 to 11, 15\n"
                         "pagerid: failed: 0 pagers\n"
                         "pagerid: refused: 0 pagers\n"),
              std::string::npos)
        << r.err;
    const auto json = lines_of(r.out);
    ASSERT_EQ(json.size(), 6u) << r.out;
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NE(json[i].find("\"pager\": " + std::to_string(i + 1) + ", \"of\": 5, "), std::string::npos) << json[i];
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NE(json[i].find("\"ok\": true, \"outcome\": \"write ok\", \"result\": \"written\""), std::string::npos)
            << json[i];
    EXPECT_EQ(json[5],
              "{\"command\": \"write\", \"summary\": true, \"pagers\": 5, \"written\": 5, \"failed\": 0, \"refused\": 0, "
              "\"addresses\": {\"ADDRESS 1\": [[12345, 12349]], \"ADDRESS 2\": [[8, 11], [15, 15]]}, "
              "\"failures\": [], \"refusals\": []}");

    // The same schedule with no settle time takes the first touch for a
    // pager and starts writing it: what the test above would catch.
    fs::remove(b.dir.path() / "pagerid-journal.csv");
    r = b.run({"write", "--image=image.bin", "--count=5", "--wait-for-pager", "--settle=0", "--link=fast", seats});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("on pager 3 of 5"), std::string::npos) << r.err;
}

// A pager pulled out while it is written fails; the batch stops there, or
// with --keep-going waits for the next, which gets the address the failed
// one did not.
TEST(HandsFree, AFailedPagerStopsTheBatchUnlessItKeepsGoing) {
    bench b;
    b.put("image.bin", pager_bytes(good_pager()));
    // Pager 2 is in for 0.35 s: long enough to settle, too short to be written.
    const std::string seats = "--writer=sim:pager.bin,seat=1-2,seat=3-3.35,seat=5-6";
    auto r = b.run({"write", "--image=image.bin", "--count=3", "--wait-for-pager", "--link=fast", seats, "--json"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("pagerid: write failed on pager 2 of 3: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(1 of 3 pagers written)\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pagerid: written: 1 pager: ADDRESS 1 12345; ADDRESS 2 15\n"
                         "pagerid: failed: 1 pager: pager 2 ("),
              std::string::npos)
        << r.err;
    EXPECT_EQ(b.writes().size(), 2u) << "nothing after the failed pager";
    auto json = lines_of(r.out);
    ASSERT_EQ(json.size(), 3u) << r.out;
    EXPECT_NE(json[1].find("\"pager\": 2, \"of\": 3, "), std::string::npos) << json[1];
    EXPECT_NE(json[1].find("\"ok\": false, \"outcome\": \"write fail\", \"result\": \"failed\", \"reason\": "),
              std::string::npos)
        << json[1];

    fs::remove(b.dir.path() / "pagerid-journal.csv");
    r = b.run({"write", "--image=image.bin", "--count=3", "--wait-for-pager", "--keep-going", "--link=fast", seats,
               "--json"});
    EXPECT_EQ(r.status, 5) << "not every pager was written: " << r.err;
    const auto rows = b.writes();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][2], "write fail");
    EXPECT_EQ(rows[2][2], "write ok");
    EXPECT_EQ(rows[2][5], "12346") << "the address the failed pager did not get";
    EXPECT_NE(r.err.find("pagerid: written: 2 pagers: ADDRESS 1 12345 to 12346; ADDRESS 2 8, 15\n"
                         "pagerid: failed: 1 pager: pager 2 ("),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("pagerid: write failed on pager 2 of 3: "), std::string::npos) << r.err;
    json = lines_of(r.out);
    ASSERT_EQ(json.size(), 4u) << r.out;
    EXPECT_NE(json[3].find("\"pagers\": 3, \"written\": 2, \"failed\": 1, \"refused\": 0"), std::string::npos)
        << json[3];

    // The last pager failing is said too, and fails the batch.
    fs::remove(b.dir.path() / "pagerid-journal.csv");
    r = b.run({"write", "--image=image.bin", "--count=2", "--wait-for-pager", "--keep-going", "--link=fast",
               "--writer=sim:pager.bin,seat=1-2,seat=3-3.35"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("pagerid: write failed on pager 2 of 2: "), std::string::npos) << r.err;
}

// A batch with no end writes pager after pager until a signal; its
// addresses never step past 2097151: the pager that would is refused
// without being asked for, and the batch ends.
TEST(HandsFree, AnEndlessBatchRunsUntilASignalOrTheTopAddress) {
    bench b;
    b.put("image.bin", pager_bytes(good_pager()));
    const int pid = test::spawn_pagerid(b.dir.path(), {"write", "--image=image.bin", "--count=endless",
                                                       "--wait-for-pager", "--link=fast", writer_seating(3)});
    for (int i = 0; i < 500 && b.writes().size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(pid, SIGTERM);
    auto r = test::wait_pagerid(pid, b.dir.path());
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(b.writes().size(), 3u);
    EXPECT_NE(r.err.find("pagerid: put pager 4 in the writer\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pagerid: written: 3 pagers: ADDRESS 1 12345 to 12347; ADDRESS 2 8 to 9, 15\n"),
              std::string::npos)
        << r.err;

    fs::remove(b.dir.path() / "pagerid-journal.csv");
    b.put("top.bin", pager_bytes(with_address1(2097150)));
    r = b.run({"write", "--image=top.bin", "--count=endless", "--wait-for-pager", "--link=fast", writer_seating(3),
               "--json"});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(b.writes().size(), 3u) << "two written, the third refused";
    EXPECT_EQ(b.writes()[2][2], "refused");
    EXPECT_NE(r.err.find("pagerid: nothing written to pager 3: ADDRESS 1 is 2097152, above 2097151 "
                         "(2 pagers written)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("put pager 3 in the writer"), std::string::npos) << "not asked for: " << r.err;
    EXPECT_NE(r.err.find("pagerid: written: 2 pagers: ADDRESS 1 2097150 to 2097151; ADDRESS 2 8, 15\n"
                         "pagerid: failed: 0 pagers\n"
                         "pagerid: refused: 1 pager: pager 3 (ADDRESS 1 is 2097152, above 2097151)\n"),
              std::string::npos)
        << r.err;
    const auto json = lines_of(r.out);
    ASSERT_EQ(json.size(), 4u) << r.out;
    EXPECT_NE(json[2].find("\"pager\": 3, \"ok\": false, \"outcome\": \"refused\", \"result\": \"refused\""),
              std::string::npos)
        << json[2];

    // Pager after pager on Enter, until standard input ends.
    fs::remove(b.dir.path() / "pagerid-journal.csv");
    r = b.run_input({"write", "--image=image.bin", "--count=endless", "--writer=sim:pager.bin", "--link=fast"}, "\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(b.writes().size(), 3u);
    EXPECT_NE(r.err.find("pagerid: written: 3 pagers: ADDRESS 1 12345 to 12347;"), std::string::npos) << r.err;
}

// The bell on the terminal: once for a good pager, three times for one that
// failed; nothing of it where standard error is no terminal.
TEST(HandsFree, TheBellRingsOnceForAGoodPagerAndThreeTimesForAFailedOne) {
    bench b;
    b.put("image.bin", pager_bytes(good_pager()));
    const std::string args = "write --image=image.bin --count=3 --wait-for-pager --keep-going --link=fast "
                             "--writer=sim:pager.bin,seat=1-2,seat=3-3.35,seat=5-6";
    const std::string out = on_a_terminal(b.dir.path(), args);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 5) << out;
    const auto one = out.find('\a'), three = out.find("\a\a\a");
    ASSERT_NE(three, std::string::npos) << out;
    EXPECT_LT(out.find("pager 1 of 3: written and verified"), one);
    EXPECT_LT(out.find("write failed on pager 2 of 3"), three);
    fs::remove(b.dir.path() / "pagerid-journal.csv");
    const auto r = b.run({"write", "--image=image.bin", "--count=3", "--wait-for-pager", "--keep-going", "--link=fast",
                          "--writer=sim:pager.bin,seat=1-2,seat=3-3.35,seat=5-6"});
    EXPECT_EQ(r.err.find('\a'), std::string::npos) << r.err;
    // A single write, not a batch, rings no bell.
    const std::string single =
        on_a_terminal(b.dir.path(), "write --image=image.bin --writer=sim:one.bin --link=fast --journal=none");
    EXPECT_NE(single.find("written and verified"), std::string::npos) << single;
    EXPECT_EQ(single.find('\a'), std::string::npos) << single;
}

// A writer whose data line idles low cannot tell a pager's answer from an
// empty writer: the watch says so, nothing is written, the status is that of
// a writer that cannot be used.
TEST(HandsFree, AWriterThatCannotTellAPagerFromNoneIsRefused) {
    bench b;
    b.put("image.bin", pager_bytes(good_pager()));
    b.put("pager.bin", pager_bytes(good_pager(0xB000)));
    const auto r = b.run({"write", "--image=image.bin", "--count=2", "--wait-for-pager", "--link=fast",
                          "--writer=sim:pager.bin,stuck=0"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot tell a pager from an empty writer: DO reads low with no chip selected"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(b.journal().empty());
    EXPECT_EQ(b.file("pager.bin"), test::bytes_of(good_pager(0xB000)));
}

// Every wait of the hands-free batch ends on a signal, the writer powered
// down: waiting for a pager, and for one to be taken out. The real clock: the
// seconds pass as they would at the bench.
TEST(HandsFree, ASignalEndsEveryWaitWithTheWriterPoweredDown) {
    for (const bool in : {false, true}) {
        SCOPED_TRACE(in ? "waiting for the pager to be taken out" : "waiting for a pager");
        bench b;
        b.put("image.bin", pager_bytes(good_pager()));
        if (in) b.put("seated", "");
        const int pid = test::spawn_pagerid(b.dir.path(), {"write", "--image=image.bin", "--count=2",
                                                           "--wait-for-pager", "--link=fast", "--trace=t.txt",
                                                           "--writer=sim:pager.bin,seated=seated"});
        const char* waiting = in ? "take it out" : "put pager 1 of 2 in the writer";
        for (int i = 0; i < 500 && b.file(".run.err").find(waiting) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(b.file(".run.err").find(waiting), std::string::npos) << b.file(".run.err");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto t0 = std::chrono::steady_clock::now();
        ::kill(pid, SIGINT);
        const auto r = test::wait_pagerid(pid, b.dir.path());
        EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
        EXPECT_EQ(b.writes().size(), in ? 1u : 0u);
        const std::string trace = b.file("t.txt");
        const auto last = trace.rfind(" out 0x378 ");
        ASSERT_NE(last, std::string::npos);
        EXPECT_EQ(trace.substr(last + 11, 4), "0x01") << "the writer powered down";
        EXPECT_NE(r.err.find("pagerid: written: " + std::string(in ? "1 pager" : "0 pagers")), std::string::npos)
            << r.err;
    }
}
