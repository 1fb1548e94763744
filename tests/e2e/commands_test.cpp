// The command words on the built program, against the simulated writer:
// images kept and put back, batches, verify, and every bad input refused
// before the writer is touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "support/command_bench.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

using test::bytes_of;
using test::good_pager;
using test::pager_bytes;
using test::pager_words_t;
using test::settings_file_for;
using bench = test::command_bench;

}  // namespace

TEST(Commands, ReadThenWriteAnImageGivesAByteIdenticalChip) {
    bench b;
    b.put("source.bin", pager_bytes(good_pager()));
    // The image has to exist before the second half can write it, hence the ASSERT on the status.
    auto r = b.run({"read", "--writer=sim:source.bin", "--image=kept.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(b.file("kept.bin"), bytes_of(good_pager()));
    EXPECT_NE(r.out.find("ADDRESS 1   12345 on\n"), std::string::npos) << r.out;
    // Address 2 is set to step, and its next value would be 8, so seeing 15 shows that reading
    // does not advance it.
    EXPECT_NE(r.out.find("ADDRESS 2   15 on\n"), std::string::npos) << "as the pager holds it: " << r.out;
    EXPECT_NE(r.out.find("BAUD RATE   2400bps\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LANGUAGE    LATIN\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("SLOGAN 1    HELLO WORLD 12345678\n"), std::string::npos) << r.out;

    // No blank.bin exists yet, so the simulated chip starts out erased and whatever it holds
    // afterwards came from the image.
    r = b.run({"write", "--writer=sim:blank.bin", "--image=kept.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(b.file("blank.bin"), bytes_of(good_pager())) << "every word, the tail words too";
}

TEST(Commands, ReadSavesTheSettingsFileAsF6WouldAndPrintsJson) {
    bench b;
    b.put("source.bin", pager_bytes(good_pager()));
    auto r = b.run({"read", "--writer=sim:source.bin", "--settings=saved.set", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the start, so this is a prefix test: the JSON must
    // open with address 1.
    EXPECT_EQ(r.out.rfind("{\"ADDRESS 1\": 12345, \"ADDRESS 1 ON\": true, ", 0), 0u) << r.out;
    // The password is kept as decimal digits in hex places: word 11 is 0x1234 and prints as 1234.
    EXPECT_NE(r.out.find("\"PASSWORD\": 1234, "), std::string::npos) << r.out;
    // The image is printed as hex words from word 0 on, high byte first, so it opens with 0x8030
    // and 0x3900.
    EXPECT_NE(r.out.find("\"image\": \"80303900"), std::string::npos) << r.out;
    // The form's F2 then F6 on the same pager saves the same bytes.
    auto f = b.run({"--video=headless", "--writer=sim:source.bin", "--journal=none", "--keys=F2 F6 ESC Y"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(b.file("saved.set"), b.file("foreign.set"));
}

TEST(Commands, WriteFromAJournalRowRestoresThatChip) {
    bench b;
    b.put("pager.bin", pager_bytes(good_pager(0xA000)));
    ASSERT_EQ(b.run({"read", "--writer=sim:pager.bin"}).status, 0);  // row 1: the pager as it was
    b.put("other.bin", pager_bytes(good_pager(0xB000)));
    // Rows 2 and 3: what the pager held before, and the write.
    ASSERT_EQ(b.run({"write", "--writer=sim:pager.bin", "--image=other.bin"}).status, 0);
    ASSERT_EQ(b.file("pager.bin"), bytes_of(good_pager(0xB000)));

    auto r = b.run({"write", "--writer=sim:restored.bin", "--journal-row=-1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(b.file("restored.bin"), bytes_of(good_pager(0xB000))) << "the last row";
    EXPECT_NE(r.err.find("writing the image of the journal's row 3 of 3: write, write ok, "), std::string::npos)
        << r.err;
    r = b.run({"write", "--writer=sim:pager.bin", "--journal-row=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(b.file("pager.bin"), bytes_of(good_pager(0xA000))) << "the first row: the pager before it was written";
}

TEST(Commands, ABatchOfThreeStepsTheAddressesAsF3AndJournalsEachPager) {
    bench b;
    b.put("foreign.set", settings_file_for(good_pager()));
    b.put("slogan.txt", "FIRST LINE\r\nSECOND\r\n");
    auto r = b.run_input({"write", "--writer=sim:pager.bin", "--settings=foreign.set", "--count=3"}, "\n\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = b.writes();
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(b.journal().size(), 6u) << "each pager's write after a row of what it held";
    EXPECT_EQ(b.journal()[0][1], "before");
    EXPECT_EQ(b.journal()[0][2], "blank pager");
    EXPECT_EQ(b.journal()[2][1], "before");
    EXPECT_EQ(b.journal()[2][2], "read ok") << "the pager written first, seen again";
    const char* addr1[] = {"12345", "12346", "12347"};
    const char* addr2[] = {"15", "8", "9"};  // address 2 wraps inside its block of eight
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_GT(rows[i].size(), 8u);
        EXPECT_EQ(rows[i][1], "write");
        EXPECT_EQ(rows[i][2], "write ok");
        EXPECT_EQ(rows[i][5], addr1[i]) << "pager " << i + 1;
        EXPECT_EQ(rows[i][7], addr2[i]) << "pager " << i + 1;
    }
    // The last pager holds the third addresses and the slogan lines of slogan.txt.
    const auto words = test::pager_words(test::read_file(b.dir.path() / "pager.bin"));
    EXPECT_EQ(words[0], 0x8030);
    EXPECT_EQ(words[1], 0x3B00);
    EXPECT_EQ(words[3], 0x0900);
    EXPECT_EQ(words[17], ('F' << 8) | 'I');
    EXPECT_EQ(words[12], 0x4300);
}

TEST(Commands, ABatchStopsAtTheFirstFailureAndWhenTheInputEnds) {
    bench b;
    b.put("foreign.set", settings_file_for(good_pager()));
    auto r = b.run_input({"write", "--writer=sim:pager.bin,wp", "--settings=foreign.set", "--count=3"}, "\n\n");
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("write failed on pager 1 of 3: word 0: wrote 0x8030, read 0xFFFF"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(0 of 3 pagers written)"), std::string::npos) << r.err;
    ASSERT_EQ(b.writes().size(), 1u);
    EXPECT_EQ(b.writes()[0][2], "write fail");

    fs::remove(b.dir.path() / "pagerid-journal.csv");
    r = b.run_input({"write", "--writer=sim:pager.bin", "--settings=foreign.set", "--count=3"}, "\n");
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("the input ended after pager 2 of 3 (2 of 3 pagers written)"), std::string::npos) << r.err;
    EXPECT_EQ(b.writes().size(), 2u);
}

TEST(Commands, ASignalEndsABatchAfterThePagerUnderWay) {
    bench b;
    b.put("foreign.set", settings_file_for(good_pager()));
    const fs::path fifo = b.dir.path() / "in.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int pid = test::spawn_pagerid(b.dir.path(), {"write", "--writer=sim:pager.bin", "--settings=foreign.set",
                                                       "--count=5"},
                                        {}, fifo.string());
    // It waits for the second pager: nothing comes on its input.
    for (int i = 0; i < 200 && b.writes().size() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ::kill(pid, SIGTERM);
    const auto r = test::wait_pagerid(pid, b.dir.path());
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(b.writes().size(), 1u);
    EXPECT_EQ(b.journal().size(), 2u) << "the first pager's rows, nothing of the second";
}

TEST(Commands, ASignalMidPagerLetsThatPagerFinishAndStartsNoOther) {
    bench b;
    b.put("image.bin", pager_bytes(good_pager()));
    b.put(".run.in", "\n\n\n");
    // The real clock and the fast link: a write and its read-back take a
    // sixth of a second, long enough to be caught in the middle.
    const int pid = test::spawn_pagerid(b.dir.path(), {"write", "--image=image.bin", "--writer=sim:pager.bin",
                                                       "--link=fast", "--clock=real", "--count=3"},
                                        {}, (b.dir.path() / ".run.in").string());
    // The chip's file appears with its first programmed word.
    for (int i = 0; i < 5000 && !b.exists("pager.bin"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGTERM);
    const auto r = test::wait_pagerid(pid, b.dir.path());
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    const auto rows = b.journal();
    ASSERT_EQ(rows.size(), 2u) << "the pager under way (its backup and its write), and no other";
    EXPECT_EQ(rows[1][2], "write ok");
    EXPECT_EQ(b.file("pager.bin"), bytes_of(good_pager())) << "written whole";
}

TEST(Commands, VerifyNamesTheFirstDifferingWordAndEndsWithTheVerifyStatus) {
    bench b;
    b.put("pager.bin", pager_bytes(good_pager()));
    b.put("image.bin", pager_bytes(good_pager()));
    auto r = b.run({"verify", "--writer=sim:pager.bin", "--image=image.bin"});
    EXPECT_EQ(r.status, 0) << r.err;
    // flip=20:3 inverts bit 3 of word 20 as it is read: 0x574F becomes 0x5747. The chip's file
    // keeps the true value, so the check on pager.bin below still holds.
    r = b.run({"verify", "--writer=sim:pager.bin,flip=20:3", "--image=image.bin"});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("verify failed: word 20: expected 0x574F, read 0x5747"), std::string::npos) << r.err;
    EXPECT_EQ(b.file("pager.bin"), bytes_of(good_pager())) << "verify writes nothing";
    // Against a settings file: what write --settings puts there, slogan lines included.
    b.put("foreign.set", settings_file_for(good_pager()));
    // The slogan comes from slogan.txt and not from the settings file, so it has to be in place
    // both when writing and when verifying.
    b.put("slogan.txt", "HELLO WORLD 12345678\r\n");
    ASSERT_EQ(b.run({"write", "--writer=sim:set.bin", "--settings=foreign.set"}).status, 0);
    r = b.run({"verify", "--writer=sim:set.bin", "--settings=foreign.set"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The last slogan character changes from 8 to 9. It is the low byte of word 26, so the
    // expected word becomes 0x3739 while the chip still holds 0x3738.
    b.put("slogan.txt", "HELLO WORLD 12345679\r\n");
    r = b.run({"verify", "--writer=sim:set.bin", "--settings=foreign.set"});
    EXPECT_EQ(r.status, 5);
    EXPECT_NE(r.err.find("word 26: expected 0x3739, read 0x3738"), std::string::npos) << r.err;
}

TEST(Commands, ReadOfNoPagerSaysWhyAndSavesNothing) {
    bench b;
    struct row {
        const char* writer;
        const char* says;
    };
    // Each way of failing has its own message but the same status 4. The first row names a chip
    // file that does not exist, which reads as an erased chip.
    const row rows[] = {
        {"--writer=sim:blank.bin", "read failed: blank pager (an erased chip"},
        {"--writer=sim,nopager", "read failed: no pager (nothing answered"},
        {"--writer=sim,stuck=0", "read failed: software version error"},
    };
    for (const auto& rw : rows) {
        const auto r = b.run({"read", rw.writer, "--image=kept.bin", "--settings=kept.set"});
        EXPECT_EQ(r.status, 4) << rw.writer;
        EXPECT_NE(r.err.find(rw.says), std::string::npos) << r.err;
        // A failed read must not leave an image or settings file behind that could later be
        // written to a pager.
        EXPECT_FALSE(b.exists("kept.bin") || b.exists("kept.set")) << rw.writer;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // A chip filled with 0x1234 is neither erased nor silent, but its word 8 is not the mark
    // 0x5AA5, so it gets a message of its own.
    b.put("marked.bin", pager_bytes(test::all_words(0x1234)));
    auto r = b.run({"read", "--writer=sim:marked.bin"});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("read failed: marker error"), std::string::npos) << r.err;
    r = b.run({"read", "--writer=none"});
    // Having no writer at all is status 1, distinct from status 4, where a writer answered but the
    // pager could not be read.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no writer answered"), std::string::npos) << r.err;
}

TEST(Commands, EveryBadInputIsRefusedWithNothingWritten) {
    bench b;
    const auto before = pager_bytes(good_pager());
    b.put("short.bin", std::vector<std::uint8_t>(100, 0x11));
    // One byte over the 128 of an image, the smallest file that is too long.
    b.put("long.bin", std::vector<std::uint8_t>(129, 0x11));
    b.put("tiny.set", std::vector<std::uint8_t>(67, 0x00));
    pager_words_t far = good_pager();
    // The top bit switches address 4 on and the next bits give 0x200000, one more than 21 bits can
    // hold.
    far[6] = 0xA000;  // address 4: 2097152 and up, on
    b.put("far.set", settings_file_for(far));
    // Row 1 has an empty image field and row 2 an image of two digits, so the two ways a journal
    // row can be unusable give different messages.
    b.put("pagerid-journal.csv", "time,operation,outcome,detail,image\r\nT,write,refused,x,\r\nT,read,read ok,,12\r\n");
    fs::create_directory(b.dir.path() / "folder.bin");
    struct row {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    // The rows run in order in one folder. The journal still counts 2 rows after the file refusals
    // ahead of it, so those refusals add none. The files a and b do not exist, yet the complaint
    // is about the choice of options, so options are checked before files are opened.
    const row rows[] = {
        {{"write", "--image=short.bin"}, 2, "short.bin is no pager image: an image is 128 bytes (64 words), this file has 100"},
        {{"write", "--image=long.bin"}, 2, "this file has more"},
        {{"write", "--image=missing.bin"}, 2, "cannot read the image missing.bin"},
        {{"write", "--image=folder.bin"}, 2, "cannot read the image folder.bin"},
        {{"write", "--settings=tiny.set"}, 2, "tiny.set is no settings file: 67 bytes"},
        {{"write", "--settings=missing.set"}, 2, "cannot read the settings file missing.set"},
        {{"write", "--journal-row=3"}, 2, "has no row 3 (it has 2 rows"},
        {{"write", "--journal-row=-3"}, 2, "has no row -3"},
        {{"write", "--journal-row=1"}, 2, "row 1 of the journal holds no image"},
        {{"write", "--journal-row=2"}, 2, "row 2 of the journal has no image of 256 hex digits"},
        {{"write", "--journal-row=0"}, 2, "--journal-row takes a row number"},
        {{"write", "--count=0", "--image=short.bin"}, 2, "--count takes a whole number"},
        {{"write", "--image=a", "--settings=b"}, 2, "takes one of"},
        {{"write"}, 2, "takes one of"},
        {{"verify", "--image=short.bin"}, 2, "is no pager image"},
        {{"verify", "--settings=tiny.set"}, 2, "is no settings file"},
        {{"read", "--count=2"}, 2, "--count goes with pagerid write"},
        {{"read", "read"}, 2, "one command word at a time"},
        {{"--image=x"}, 2, "--image goes with a command word"},
        {{"write", "--image=x", "--keys=F2"}, 2, "shows no screen and reads no keys"},
    };
    for (const auto& rw : rows) {
        // The chip is put back and the trace removed for each row, so a row that did write or
        // touch the ports cannot make a later one fail.
        b.put("pager.bin", before);
        std::vector<std::string> args = rw.args;
        args.push_back("--writer=sim:pager.bin");
        args.push_back("--trace=t.txt");
        fs::remove(b.dir.path() / "t.txt");
        const auto r = b.run(args);
        // The bare "write" row has no second argument, hence the test on the size.
        EXPECT_EQ(r.status, rw.status) << rw.args[0] << " " << (rw.args.size() > 1 ? rw.args[1] : "") << ": " << r.err;
        EXPECT_NE(r.err.find(rw.says), std::string::npos) << r.err;
        EXPECT_EQ(test::read_file(b.dir.path() / "pager.bin"), before) << r.err;
        EXPECT_TRUE(!b.exists("t.txt") || b.file("t.txt").empty()) << "the ports were touched: " << r.err;
    }
    // A value F3 refuses is refused here too, journalled, and nothing written.
    b.put("pager.bin", before);
    // The settings file itself is well formed here; it is the value in it that is refused. Unlike
    // the rows above, this refusal goes into the journal.
    const auto r = b.run({"write", "--writer=sim:pager.bin", "--settings=far.set"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("nothing written to the pager: ADDRESS 4 is 2097152, above 2097151"), std::string::npos) << r.err;
    EXPECT_EQ(test::read_file(b.dir.path() / "pager.bin"), before);
    // The detail contains a comma, so it stands in quotes, and the raw text is searched instead of
    // the split rows.
    EXPECT_NE(b.file("pagerid-journal.csv").find(",write,refused,\"ADDRESS 4 is 2097152, above 2097151\","),
              std::string::npos)
        << b.file("pagerid-journal.csv");
}

TEST(Commands, ProbeSaysWhetherAWriterAnswers) {
    bench b;
    auto r = b.run({"probe", "--writer=sim:pager.bin", "--trace=t.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "simulated writer (pager.bin): writer: answers at 0x378\n");
    // Detection, then the power-down sequence: the port is left at 0x01.
    const std::string trace = b.file("t.txt");
    // The last write to the data port is what the hardware is left with, so the search runs from
    // the end of the trace. The pattern is 16 characters long, newline included.
    const auto last = trace.rfind(" out 0x378 ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(trace.substr(last, 16), " out 0x378 0x01\n");
    EXPECT_EQ(trace.find(" out 0x378 0xF1\n"), std::string::npos) << "never powered up";
    r = b.run({"probe", "--writer=sim,nopager,port=2", "--writer=sim,plain=1,port=3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("answers at 0x278"), std::string::npos) << r.out;
    // With the writer set to none, the finding still goes to standard output, and the status is 1.
    r = b.run({"probe", "--writer=none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("none answers"), std::string::npos) << r.out;
}

TEST(Commands, HelpNamesTheCommandsAndTheirStatuses) {
    bench b;
    const auto r = b.run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* s : {"pagerid read", "pagerid write", "pagerid verify", "pagerid probe", "pagerid show",
                          "pagerid diff", "--journal-row=N", "--count=N", "4 the pager could not be read",
                          "5 the write or verify failed", "--quiet", "--verbose", "--no-backup", "--force"})
        EXPECT_NE(r.out.find(s), std::string::npos) << s;
}

TEST(StartupReasons, AWriterNamedThatCannotBeUsedOpensTheFormWithItsReason) {
    bench b;
    // SPACE is the key that answers the message, so the run ends by itself with the status for no
    // writer.
    const auto r = b.run({"--video=headless", "--writer=ppdev:/dev/no-such-port", "--keys=SPACE", "--log=l.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string log = b.file("l.txt");
    // The position is kept so that the reason is searched for after this line, which also proves
    // the order on the screen.
    const auto msg = log.find("text 15 350 10 \"PLEASE CONNECT THE ID WRITER THEN RUN THIS PROGRAM!\"\n");
    ASSERT_NE(msg, std::string::npos) << log;
    // Below it, in yellow and wrapped to the message area: the reason stderr has too.
    EXPECT_NE(log.find("text 15 366 14 \"/dev/no-such-port: no such device; load the\"\n"
                       "text 15 376 14 \"parallel port drivers: sudo modprobe parport_pc\"\n"
                       "text 15 386 14 \"ppdev\"\n",
                       msg),
              std::string::npos)
        << log.substr(msg);
    EXPECT_NE(r.err.find("pagerid: /dev/no-such-port: no such device"), std::string::npos) << r.err;
    // A command word ends with the no-writer status and the same reason.
    const auto c = b.run({"read", "--writer=ppdev:/dev/no-such-port"});
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("/dev/no-such-port: no such device"), std::string::npos) << c.err;
}

TEST(StartupReasons, AMissingFontIsExplainedOnTheScreen) {
    bench b;
    // Undoes what the bench constructor put there. The simulated writer is present, so the missing
    // font alone is what stops the program.
    fs::remove(b.dir.path() / "hzk16");
    const auto r = b.run({"--video=headless", "--writer=sim", "--keys=SPACE", "--log=l.txt"});
    EXPECT_EQ(r.status, 1);
    const std::string log = b.file("l.txt");
    EXPECT_NE(log.find("text 8 18 14 \"The font file hzk16 is neither in the working folder\"\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\"Build it with mkhzk16 from Debian's unifont, or install the package.\""), std::string::npos)
        << log;
}

namespace {

// Runs pagerid in dir on a terminal (script(1) gives it one), input typed in.
std::string on_a_terminal(const fs::path& dir, const std::string& args, const std::string& input) {
    const std::string cmd = "cd '" + dir.string() + "' && printf '" + input + "' | script -qec '" +
                            std::string(PAGERID_BINARY) + " " + args + "' /dev/null 2>&1";
    return test::shell_output(cmd);
}

}  // namespace

TEST(Commands, OnATerminalProgressIsShownAndTheNextPagerAskedFor) {
    bench b;
    b.put("image.bin", pager_bytes(good_pager()));
    const std::string out =
        on_a_terminal(b.dir.path(), "write --writer=sim:pager.bin --image=image.bin --count=2", "\\n");
    EXPECT_NE(out.find("writing pager 1 of 2: 64/64"), std::string::npos) << out;
    EXPECT_NE(out.find("checking pager 1 of 2: 64/64"), std::string::npos) << out;
    EXPECT_NE(out.find("put pager 2 of 2 in the writer and press Enter: "), std::string::npos) << out;
    EXPECT_NE(out.find("checking pager 2 of 2: 64/64"), std::string::npos) << out;
    EXPECT_NE(out.find("reading pager 2 of 2 before writing it: 64/64"), std::string::npos) << out;
    EXPECT_EQ(b.writes().size(), 2u);
    // Not on a terminal: no progress, no question.
    const auto r = b.run_input({"write", "--writer=sim:pager.bin", "--image=image.bin", "--count=2"}, "\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("64/64"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("press Enter"), std::string::npos) << r.err;
}
