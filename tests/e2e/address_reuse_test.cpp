// No pager address given twice, on the built program: every address that is
// on looked up in the working folder's journal before a pager is written,
// refused with the row that gave it, nothing written; the same pager
// written again, a pager put back from its row, and --allow-reuse pass, the
// last journalled as given again on purpose.
#include <gtest/gtest.h>

#include "support/command_bench.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

using test::good_pager;
using test::pager_bytes;
using test::pager_words_t;
using bench = test::command_bench;

pager_words_t with_addresses(std::uint32_t a1, std::uint32_t a2 = 15) {
    pager_words_t w = good_pager();
    w[0] = std::uint16_t(0x8000 | (a1 >> 8));
    w[1] = std::uint16_t((a1 & 0xFF) << 8);
    w[2] = std::uint16_t(0x8000 | (a2 >> 8));
    w[3] = std::uint16_t((a2 & 0xFF) << 8);
    return w;
}

// The row numbers of the journal's write rows that went through, as
// --journal-row counts them.
std::vector<std::size_t> good_write_rows(const bench& b) {
    std::vector<std::size_t> out;
    const auto rows = b.journal();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() > 2 && rows[i][1] == "write" && rows[i][2] == "write ok") out.push_back(i + 1);
    return out;
}

}  // namespace

// A second batch that would repeat the first one's last address is refused
// at that pager, naming the row, with nothing written to it.
TEST(AddressReuse, ABatchRepeatingAnEarlierBatchsAddressIsRefusedAtThatPager) {
    bench b;
    b.put("first.bin", pager_bytes(with_addresses(12345)));
    ASSERT_EQ(b.run_input({"write", "--image=first.bin", "--count=3", "--writer=sim:a.bin", "--link=fast"}, "\n\n")
                  .status,
              0);
    const std::size_t gave = good_write_rows(b).back();  // 12347 went to the pager in a.bin

    // ADDRESS 2 in a block of eight of its own: only ADDRESS 1 meets the first batch's.
    b.put("second.bin", pager_bytes(with_addresses(12343, 16)));
    const auto r = b.run_input({"write", "--image=second.bin", "--count=5", "--writer=sim:b.bin", "--link=fast",
                                "--json"},
                               "\n\n\n\n");
    EXPECT_EQ(r.status, 5) << r.err;
    const std::string said = "ADDRESS 1 12347 went to a pager on ";
    const auto at = r.err.find("pagerid: nothing written to pager 5 of 5: " + said);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", journal row " + std::to_string(gave) + " (4 of 5 pagers written)\n", at), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("pagerid: refused: 1 pager: pager 5 (" + said), std::string::npos) << r.err;
    const auto rows = b.journal();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()[1], "write");
    EXPECT_EQ(rows.back()[2], "refused");
    EXPECT_NE(rows.back()[3].find(said), std::string::npos) << rows.back()[3];
    EXPECT_EQ(test::pager_words(test::read_file(b.dir.path() / "b.bin"))[1], 0x3A00)
        << "b.bin keeps pager 4's 12346";
    const auto last = r.out.rfind("\"pager\": 5, \"of\": 5");
    ASSERT_NE(last, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"row\": " + std::to_string(gave) + ", \"ok\": false, \"outcome\": \"refused\", "
                         "\"result\": \"refused\", \"reason\": \"" + said,
                         last),
              std::string::npos)
        << r.out;
}

TEST(AddressReuse, TheSamePagerWrittenAgainAndAPagerPutBackFromItsRowPass) {
    bench b;
    b.put("image.bin", pager_bytes(with_addresses(500000)));
    ASSERT_EQ(b.run({"write", "--image=image.bin", "--writer=sim:a.bin", "--link=fast"}).status, 0);
    const std::size_t gave = good_write_rows(b).back();
    struct reuse_case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const reuse_case cases[] = {
        {"another pager", {"--image=image.bin", "--writer=sim:b.bin"}, 2},
        {"another pager, not read first", {"--image=image.bin", "--writer=sim:b.bin", "--no-backup"}, 2},
        {"the same pager again", {"--image=image.bin", "--writer=sim:a.bin"}, 0},
        {"the same pager again, not read first", {"--image=image.bin", "--writer=sim:a.bin", "--no-backup"}, 0},
        {"its row put back into a new pager", {"--journal-row=" + std::to_string(gave), "--writer=sim:c.bin"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(b.dir.path() / "b.bin");
        std::vector<std::string> args = {"write", "--link=fast"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = b.run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find("nothing written to the pager: ADDRESS 1 500000 went to a pager on "),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(b.dir.path() / "b.bin") &&
                         test::pager_words(test::read_file(b.dir.path() / "b.bin"))[8] == 0x5AA5)
                << "nothing written";
        }
    }
}

// --allow-reuse writes it all the same, and the write row says so; with a
// list only those slots may repeat (an address pagers share).
TEST(AddressReuse, AllowReuseWritesItAndTheJournalSaysSo) {
    bench b;
    b.put("image.bin", pager_bytes(with_addresses(600000, 700000)));
    ASSERT_EQ(b.run({"write", "--image=image.bin", "--writer=sim:a.bin", "--link=fast"}).status, 0);
    const std::size_t gave = good_write_rows(b).back();

    auto r = b.run({"write", "--image=image.bin", "--writer=sim:b.bin", "--link=fast", "--allow-reuse=2"});
    EXPECT_EQ(r.status, 2) << "ADDRESS 1 may not repeat: " << r.err;
    EXPECT_NE(r.err.find("ADDRESS 1 600000 went to a pager"), std::string::npos) << r.err;

    b.put("shared.bin", pager_bytes(with_addresses(600001, 700000)));
    r = b.run({"write", "--image=shared.bin", "--writer=sim:b.bin", "--link=fast", "--allow-reuse=2", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string again = "ADDRESS 2 700000 given again on purpose (--allow-reuse): it went to a pager on ";
    EXPECT_NE(r.out.find("\"reuse\": \"" + again), std::string::npos) << r.out;
    auto rows = b.journal();
    EXPECT_EQ(rows.back()[2], "write ok");
    EXPECT_NE(b.file("pagerid-journal.csv").find(again), std::string::npos);
    EXPECT_NE(b.file("pagerid-journal.csv").find(", journal row " + std::to_string(gave) + "\""), std::string::npos);

    r = b.run({"write", "--image=image.bin", "--writer=sim:c.bin", "--link=fast", "--allow-reuse"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(b.dir.path() / "c.bin"), pager_bytes(with_addresses(600000, 700000)));
    const std::string row = b.file("pagerid-journal.csv");
    const auto last = row.rfind(",write,write ok,");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(row.find("ADDRESS 1 600000 given again on purpose (--allow-reuse)", last), std::string::npos) << row;
    EXPECT_NE(row.find("ADDRESS 2 700000 given again on purpose (--allow-reuse)", last), std::string::npos) << row;
}

// With --keep-going a pager refused for an address another pager has is
// left alone, and the next pager gets the next address.
TEST(AddressReuse, KeepGoingStepsPastAnAddressThatWasGiven) {
    bench b;
    b.put("taken.bin", pager_bytes(with_addresses(12347)));
    ASSERT_EQ(b.run({"write", "--image=taken.bin", "--writer=sim:a.bin", "--link=fast"}).status, 0);
    b.put("image.bin", pager_bytes(with_addresses(12346, 8)));
    const auto r = b.run({"write", "--image=image.bin", "--count=3", "--wait-for-pager", "--keep-going",
                          "--link=fast", "--writer=sim:b.bin,seat=1-2,seat=3-4,seat=5-6", "--json"});
    EXPECT_EQ(r.status, 5) << r.err;
    const auto rows = b.writes();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][5], "12346");
    EXPECT_EQ(rows[2][2], "refused");
    EXPECT_EQ(rows[3][2], "write ok");
    EXPECT_EQ(rows[3][5], "12348");
    EXPECT_NE(r.err.find("pagerid: written: 2 pagers: ADDRESS 1 12346, 12348; ADDRESS 2 8, 10\n"
                         "pagerid: failed: 0 pagers\n"
                         "pagerid: refused: 1 pager: pager 2 (ADDRESS 1 12347 went to a pager on "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("\"refusals\": [{\"pager\": 2, \"reason\": \"ADDRESS 1 12347 went to a pager on "),
              std::string::npos)
        << r.out;
}

// A journal that cannot be read is no licence to write: the pager is
// refused with the reason, and --allow-reuse writes it all the same.
TEST(AddressReuse, AJournalThatCannotBeReadRefusesThePager) {
    bench b;
    b.put("image.bin", pager_bytes(with_addresses(12345)));
    b.put("pagerid-journal.csv", "this is no journal\r\n");
    auto r = b.run({"write", "--image=image.bin", "--writer=sim:a.bin", "--link=fast"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("nothing written to the pager: cannot look its addresses up: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("pagerid-journal.csv is no journal"), std::string::npos) << r.err;
    r = b.run({"write", "--image=image.bin", "--writer=sim:a.bin", "--link=fast", "--allow-reuse"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(b.file("pagerid-journal.csv").find("addresses not looked up (--allow-reuse): "), std::string::npos);
}

// A batch whose stepping would give one address to two of its own pagers
// writes nothing, and says which slot may be let repeat.
TEST(AddressReuse, ABatchThatWouldRepeatAnAddressOfItsOwnWritesNothing) {
    bench b;
    pager_words_t same = with_addresses(12345);
    same[12] = 0x0300;  // INC MODE DISABLE: nothing steps
    b.put("same.bin", pager_bytes(same));
    b.put("image.bin", pager_bytes(with_addresses(12345)));  // ADDRESS 2 15 steps within 8..15
    struct own_case {
        std::vector<std::string> args;
        const char* says;  // empty: not refused
    };
    const own_case cases[] = {
        {{"--image=image.bin", "--count=9"},
         "nothing written: pager 9 of 9 would get ADDRESS 2 15 as pager 1 does (INC MODE steps ADDRESS 2 within its "
         "block of eight); two pagers on one address both receive each other's messages (--allow-reuse=2 lets "
         "ADDRESS 2 repeat"},
        {{"--image=image.bin", "--count=8"}, ""},
        {{"--image=image.bin", "--count=9", "--allow-reuse=2"}, ""},
        {{"--image=same.bin", "--count=2"}, "pager 2 of 2 would get ADDRESS 1 12345 as pager 1 does (INC MODE is "
                                             "DISABLE: no address steps)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        std::vector<std::string> args = {"write", "--writer=sim:pager.bin", "--trace=t.txt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        fs::remove(b.dir.path() / "t.txt");
        const auto r = b.run(args);  // no line on standard input: only the first pager, if any
        if (*c.says) {
            EXPECT_EQ(r.status, 2) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_TRUE(!b.exists("t.txt") || b.file("t.txt").empty()) << "the writer untouched";
        } else {
            EXPECT_EQ(r.status, 5) << "written, then no next pager: " << r.err;
            EXPECT_NE(r.err.find("the input ended after pager 1"), std::string::npos) << r.err;
        }
    }
}
