// The built program, run headless as a test or a user would run it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "settings/codec.hpp"
#include "settings/settings_file.hpp"
#include "keys/script_keys.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

using test::pager_bytes;
using test::pager_words;

// A directory of its own for each test. The program runs on it and file() reads from it, so a
// relative name given in an option, such as --log=l.txt, is read back as file("l.txt"). The
// constructor body runs after dir is made, although dir is declared last.
struct bench_dir {
    bench_dir() {
        // A font file is needed to start; Latin text never reads it.
        test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
    }
    test::run_result run(const std::vector<std::string>& args) { return test::run_pagerid(dir.path(), args); }
    std::string file(const char* name) const { return test::slurp(dir.path() / name); }
    test::scoped_tempdir dir;
};

}  // namespace

TEST(EndToEnd, FindsTheWriterPowersItAndEndsInOrder) {
    bench_dir b;
    auto r = b.run({"--video=headless", "--writer=sim:pager.bin", "--keys=ESC Y", "--trace=t.txt", "--log=l.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string trace = b.file("t.txt");
    EXPECT_NE(trace.find(" out 0x378 0xF1\n"), std::string::npos) << "powered up on the first slot";
    // Searching from the end gives the last write to the port. The piece compared is 16
    // characters, up to and including the line end, so the value has to match in full. The ASSERT
    // comes first because substr throws when given npos.
    const auto last_out = trace.rfind(" out 0x378 ");
    ASSERT_NE(last_out, std::string::npos);
    EXPECT_EQ(trace.substr(last_out, 16), " out 0x378 0x01\n") << "powered down at the end";
    EXPECT_NE(b.file("l.txt").find("exit 0\n"), std::string::npos);
}

TEST(EndToEnd, WithoutAWriterItSaysSoAndEndsWithOne) {
    bench_dir b;
    auto r = b.run({"--video=headless", "--writer=none", "--keys=SPACE", "--log=l.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(b.file("l.txt").find("PLEASE CONNECT THE ID WRITER THEN RUN THIS PROGRAM!"), std::string::npos);
}

TEST(EndToEnd, UsedUpKeyScriptEndsWithThreeAndStillWritesTheScreenshot) {
    bench_dir b;
    auto r = b.run({"--video=headless", "--writer=sim", "--keys=DOWN", "--log=l.txt", "--screenshot=s.png"});
    EXPECT_EQ(r.status, scripted_keys::end_of_keys_status);
    const std::string log = b.file("l.txt");
    EXPECT_NE(log.find("end-of-keys\nexit 3\n"), std::string::npos) << log.substr(log.size() > 200 ? log.size() - 200 : 0);
    EXPECT_TRUE(fs::exists(b.dir.path() / "s.png"));
}

TEST(EndToEnd, WithNoDisplayTheWindowCannotOpenAndTheRunEndsWithOne) {
    bench_dir b;
    auto r = test::run_pagerid(b.dir.path(), {"--writer=sim"},
                               {"-DISPLAY", "-WAYLAND_DISPLAY", "-SDL_VIDEODRIVER", "XDG_RUNTIME_DIR=/nonexistent"});
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 can match only there, so this is a starts-with test: the
    // error has to be the first thing on standard output.
    EXPECT_EQ(r.out.rfind("Graphics error: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\nPress any key to continue"), std::string::npos) << r.out;
}

TEST(EndToEnd, CommandLineMistakesEndWithTwoAndSayWhy) {
    bench_dir b;
    struct row {
        std::vector<std::string> args;
        const char* says;
    };
    const row rows[] = {
        {{"--bogus"}, "unknown option"},
        {{"--video=headless", "--writer=sim,port=4"}, "port"},
        {{"--video=headless", "--writer=sim", "--writer=sim"}, "slot"},
        {{"--video=headless", "--keys=#zz"}, "#HH"},
        {{"--video=headless", "--writer=sideways"}, "unknown writer"},
    };
    // The faulty option is last in each row, so args.back() labels a failure with it. Status 2
    // sets these mistakes apart from the 1 that a missing writer gives.
    for (const auto& rw : rows) {
        auto r = b.run(rw.args);
        EXPECT_EQ(r.status, 2) << rw.args.back();
        EXPECT_NE(r.err.find(rw.says), std::string::npos) << r.err;
    }
    auto help = b.run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--writer=sim"), std::string::npos);
    auto version = b.run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("pagerid ", 0), 0u);
}

// A technician's session: read a pager, edit, write it, save, leave.
TEST(EndToEnd, ReadEditWriteSaveSession) {
    bench_dir b;
    std::array<std::uint16_t, 64> pager{};
    // The address is split across two words: 12345 is 0x3039, with 0x30 in the low byte of word 0
    // and 0x39 in the high byte of word 1.
    pager[0] = 0x8030; pager[1] = 0x3900;  // address 1: 12345, on
    pager[8] = 0x5AA5;
    pager[9] = 0x0030;                     // 1200 bps, normal
    pager[10] = 0x0204;                    // alpha, antenna shown, Russian
    pager[11] = 0x5837;
    pager[12] = 0x4000;                    // step addresses 1 and 2
    // These become 0x0A39 to 0x0A3F. 0x0A is the line feed, the byte a text-mode translation acts
    // on, so the saved file compared at the end exercises to_text_mode as well.
    for (int k = 57; k < 64; ++k) pager[std::size_t(k)] = std::uint16_t(0x0A00 + k);  // 0x0A bytes reach the file
    test::write_file(b.dir.path() / "pager.bin", pager_bytes(pager));

    // F2 reads it; on ADDRESS 1 type 20000; ADDRESS 2 on and 15; TAB to BAUD
    // RATE, space to 2400; F3 writes (addresses step: 20001, 8); F6 saves.
    auto r = b.run({"--video=headless", "--writer=sim:pager.bin", "--log=l.txt",
                    "--keys=F2 2 0 0 0 0 ENTER SPACE 1 5 ENTER TAB SPACE F3 F6 ESC Y"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = b.file("l.txt");
    EXPECT_NE(log.find("\"READ OK !\""), std::string::npos);
    EXPECT_NE(log.find("\"WRITE OK !\""), std::string::npos);
    EXPECT_EQ(log.find("WRITE FAIL"), std::string::npos);

    // The expected record combines what F2 read, such as the language and the password, with what
    // the keys changed, such as the addresses and the baud rate. Fields not set here have to come
    // out at the defaults of settings_record.
    settings_record written;
    written.address[0] = 20000;
    written.a1 = 1;
    written.address[1] = 15;
    written.a2 = 1;
    written.baudrate = 2;
    written.language = 4;
    written.password = 5837;
    written.incmode = 1;
    eeprom_image expect{};
    // F2 brought these words in and F3 has to write them back, so expect starts with them instead
    // of zeros; the loop below compares all 64 words.
    for (int k = 57; k < 64; ++k) expect[std::size_t(k)] = pager[std::size_t(k)];
    encode_image(written, expect, encoding::pager);
    const auto chip = pager_words(test::read_file(b.dir.path() / "pager.bin"));
    for (int k = 0; k < 64; ++k) EXPECT_EQ(chip[std::size_t(k)], expect[std::size_t(k)]) << "word " << k;

    // F6 after the write saves the stepped addresses, with the file's alert bit.
    settings_record saved = written;
    // The chip keeps 20000 and 15; only the record in the program steps. Each number stays within
    // its group of eight: 20000 is 2500 times 8 and goes to 20001, while 15 is 8 plus 7 and comes
    // round to 8.
    saved.address[0] = 20001;
    saved.address[1] = 8;
    eeprom_image file_image = expect;
    encode_image(saved, file_image, encoding::file);
    EXPECT_EQ(test::read_file(b.dir.path() / "foreign.set"), to_text_mode(record_stream(file_image)));
}

TEST(EndToEnd, SigtermDuringAWriteLetsItFinishThenEndsInOrder) {
    bench_dir b;
    // The real clock: a write and its check take about seven seconds.
    const int pid = test::spawn_pagerid(b.dir.path(), {"--video=headless", "--clock=real", "--writer=sim:pager.bin",
                                                      "--log=l.txt", "--trace=t.txt", "--keys=F3 SPACE SPACE"});
    // Signal once the write is under way (it lasts seconds).
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A signal sent before this text appears would test an idle program rather than a write in
    // progress. After 60 seconds the loop gives up, the signal goes out anyway and the checks
    // below decide.
    while (b.file("l.txt").find("  WRITING...") == std::string::npos && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(pid, SIGTERM);
    auto r = test::wait_pagerid(pid, b.dir.path());
    EXPECT_EQ(r.status, 128 + SIGTERM);
    const std::string log = b.file("l.txt");
    EXPECT_NE(log.find("\"WRITE OK !\""), std::string::npos) << "the write and its check ran to the end";
    // The script holds two spaces after F3, so a key is ready the moment the write ends; a run
    // that went on taking keys would log 0x20, the code of the space.
    EXPECT_EQ(log.find("key 0x20"), std::string::npos) << "no key was taken after the signal";
    const std::string trace = b.file("t.txt");
    EXPECT_EQ(trace.substr(trace.rfind(" out 0x378 "), 16), " out 0x378 0x01\n") << "the writer is powered down";
    // No F2 and no edit comes before F3, so the words written are the defaults encoded over an
    // image of zeros.
    settings_record defaults;
    eeprom_image expect{};
    encode_image(defaults, expect, encoding::pager);
    const auto chip = pager_words(test::read_file(b.dir.path() / "pager.bin"));
    for (int k = 0; k < 64; ++k) EXPECT_EQ(chip[std::size_t(k)], expect[std::size_t(k)]) << "word " << k;
}

TEST(EndToEnd, KillingASaveNeverLeavesAHalfWrittenSettingsFile) {
    bench_dir b;
    std::string keys;
    for (int i = 0; i < 3000; ++i) keys += (i % 2 ? "F6 SPACE " : "F6 ");
    // Each F6 saves a different file (the space bar toggles address 1), so a
    // torn file would show as neither of the two.
    settings_record off, on;
    on.a1 = 1;
    eeprom_image im_off{}, im_on{};
    encode_image(off, im_off, encoding::file);
    encode_image(on, im_on, encoding::file);
    const auto bytes_off = to_text_mode(record_stream(im_off));
    const auto bytes_on = to_text_mode(record_stream(im_on));
    for (int round = 0; round < 8; ++round) {
        const int pid = test::spawn_pagerid(b.dir.path(), {"--video=headless", "--writer=sim", "--keys=" + keys});
        // The delays run from 5 ms in round 0 to 54 ms in round 7, to stop the program at
        // different points. SIGKILL cannot be caught, so the program gets no chance to finish or
        // tidy up a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        kill(pid, SIGKILL);
        test::wait_pagerid(pid, b.dir.path());
        // No file is a fair result when the kill comes before the first save. The directory is
        // shared by the rounds, so once one save has landed, later rounds start with a file
        // already there.
        if (!fs::exists(b.dir.path() / "foreign.set")) continue;
        const auto now = test::read_file(b.dir.path() / "foreign.set");
        EXPECT_TRUE(now == bytes_off || now == bytes_on) << "round " << round << ": " << now.size() << " bytes";
    }
}

// --link=fast on the real clock: the pager holds what the standard link
// writes, and the journal says which link wrote it.
TEST(EndToEnd, FastLinkWritesWhatTheStandardOneWrites) {
    // Two directories, so that each run starts without a pager.bin and writes a journal of its
    // own.
    bench_dir standard, fast;
    const std::vector<std::string> args = {"--video=headless", "--clock=real", "--writer=sim:pager.bin",
                                           "--keys=SPACE F3 F2 ESC Y"};
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = args;
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    };
    const auto rf = fast.run(with({"--link=fast", "--phase-us=10"}));
    ASSERT_EQ(rf.status, 0) << rf.err;
    const auto rs = standard.run(args);
    ASSERT_EQ(rs.status, 0) << rs.err;
    EXPECT_EQ(test::read_file(fast.dir.path() / "pager.bin"), test::read_file(standard.dir.path() / "pager.bin"));
    EXPECT_NE(fast.file("pagerid-journal.csv").find(",write,write ok,,fast 10 us,"), std::string::npos);
    EXPECT_NE(standard.file("pagerid-journal.csv").find(",write,write ok,,standard,"), std::string::npos);
}
