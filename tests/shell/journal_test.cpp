// The journal: a CSV line per F2 and F3, its fields against the image and the
// form, appending, whole lines however the run ends, and the journals that
// cannot be kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "files/journal_file.hpp"
#include "settings/codec.hpp"
#include "session/journal.hpp"
#include "session/may_write.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/run_binary.hpp"
#include "support/session.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

// RFC 4180 fields of one line (without its CR LF).
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') out.back() += '"', ++i;
            else if (c == '"') quoted = false;
            else out.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// The journal's lines, each checked to end in CR LF.
std::vector<std::string> journal_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t p = 0;
    while (p < text.size()) {
        const auto e = text.find("\r\n", p);
        EXPECT_NE(e, std::string::npos) << "a line without its end: " << text.substr(p);
        if (e == std::string::npos) break;
        out.push_back(text.substr(p, e - p));
        p = e + 2;
    }
    return out;
}

std::map<std::string, std::string> row_of(const std::vector<std::string>& header, const std::string& line) {
    const auto f = csv_fields(line);
    EXPECT_EQ(f.size(), header.size()) << line;
    std::map<std::string, std::string> m;
    for (std::size_t i = 0; i < header.size() && i < f.size(); ++i) m[header[i]] = f[i];
    return m;
}

eeprom_93c46::image good_pager() {
    eeprom_93c46::image im{};
    im[0] = 0x8030; im[1] = 0x3900;  // address 1: 12345, on
    im[2] = 0x0000; im[3] = 0x6400;  // address 2: off
    im[4] = 0x8001; im[5] = 0x2C00;  // address 3: 300, on
    im[6] = 0x9FFF; im[7] = 0xFF00;  // address 4: 2097151, on
    im[8] = 0x5AA5;
    im[9] = 0x8010;   // inverted, 2400 bps
    im[10] = 0x8482;  // numeric, antenna not shown, Latin
    im[11] = 0x1234;
    im[12] = 0x4000;  // step address 1 and 2
    const char line1[] = "\xB0\xA1" "A,\"B\"";  // a GB2312 character, a comma, quotes
    for (int i = 0; i < 10; ++i) {
        const auto hi = std::uint8_t(i * 2 < 7 ? line1[i * 2] : ' ');
        const auto lo = std::uint8_t(i * 2 + 1 < 7 ? line1[i * 2 + 1] : ' ');
        im[std::size_t(17 + i)] = std::uint16_t(hi << 8 | lo);
    }
    for (int k = 27; k < 57; ++k) im[std::size_t(k)] = 0x2020;
    for (int k = 57; k < 64; ++k) im[std::size_t(k)] = std::uint16_t(0xA000 + k);
    return im;
}

std::string hex_of(const eeprom_93c46::image& im) {
    std::string s;
    char b[8];
    for (auto w : im) std::snprintf(b, sizeof b, "%04X", w), s += b;
    return s;
}

struct journal_session : test::session {
    // in_writer false: the writer is empty, no chip answers.
    explicit journal_session(eeprom_93c46::image words, eeprom_options opt = {}, bool in_writer = true)
        : chip(r.clk, opt, words), w(in_writer ? &chip : nullptr) {
        plug(w);
        std::string err;
        EXPECT_TRUE(j.open((dir.path() / "pagerid-journal.csv").string(), err)) << err;
        r.s.parts().journal = &j;
    }
    std::string text() const { return test::slurp(dir.path() / "pagerid-journal.csv"); }
    eeprom_93c46 chip;
    sim_writer w;
    journal_file j;
};

}  // namespace

TEST(Journal, ARowPerReadAndWriteWithTheFormAndTheImage) {
    eeprom_options flip;
    flip.flips.push_back({50, 2});
    journal_session s(good_pager(), flip);
    // F2 reads the crafted pager; F3 writes it back, which fails on word 50;
    // then address 1 goes out of range and F3 is refused.
    s.run("F2 F3 x #FF");
    const eeprom_image written = s.r.a.eeprom;
    const settings_record form_written = s.r.a.rec;
    s.r.a.rec.address[0] = 2097152;
    s.run("F3 x");

    const auto lines = journal_lines(s.text());
    ASSERT_EQ(lines.size(), 4u) << s.text();
    const auto header = csv_fields(lines[0]);
    EXPECT_EQ(lines[0], journal_header().substr(0, journal_header().size() - 2));

    const auto rd = row_of(header, lines[1]);
    EXPECT_TRUE(std::regex_match(rd.at("time"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << rd.at("time");
    EXPECT_EQ(rd.at("operation"), "read");
    EXPECT_EQ(rd.at("outcome"), "read ok");
    EXPECT_EQ(rd.at("link"), "standard");
    EXPECT_EQ(rd.at("ADDRESS 1"), "12345");
    EXPECT_EQ(rd.at("ADDRESS 1 ON"), "on");
    EXPECT_EQ(rd.at("ADDRESS 2 ON"), "off");
    EXPECT_EQ(rd.at("ADDRESS 3"), "300");
    EXPECT_EQ(rd.at("ADDRESS 4"), "2097151");
    EXPECT_EQ(rd.at("BAUD RATE"), "2400bps");
    EXPECT_EQ(rd.at("POLARITY"), "INVERT");
    EXPECT_EQ(rd.at("MESG MODE"), "NUMERIC");
    EXPECT_EQ(rd.at("ANTE MODE"), "NOT DISPLAY");
    EXPECT_EQ(rd.at("INC MODE"), "1,2ADDR INC 1");
    EXPECT_EQ(rd.at("LANGUAGE"), "LATIN");
    EXPECT_EQ(rd.at("SLOGAN 1"), "\xE5\x95\x8A" "A,\"B\"") << "GB2312 as UTF-8, quoted as CSV wants";
    EXPECT_EQ(rd.at("SLOGAN 2"), "");
    auto as_read = good_pager();
    as_read[50] ^= 4;  // the chip's bad bit
    EXPECT_EQ(rd.at("image"), hex_of(as_read)) << "the image as read";
    EXPECT_EQ(rd.find("PASSWORD"), rd.end()) << "the password has no column of its own";

    const auto wr = row_of(header, lines[2]);
    EXPECT_EQ(wr.at("operation"), "write");
    EXPECT_EQ(wr.at("outcome"), "write fail");
    char detail[64];
    const unsigned w50 = written[50];
    std::snprintf(detail, sizeof detail, "word 50: wrote 0x%04X, read 0x%04X", w50, w50 ^ 4u);
    EXPECT_EQ(wr.at("detail"), detail);
    EXPECT_EQ(wr.at("image"), image_hex(written)) << "the image written";
    eeprom_image encoded = written;
    encode_image(form_written, encoded, encoding::pager);
    EXPECT_EQ(encoded, written) << "the form as it was written";
    EXPECT_EQ(wr.at("ADDRESS 1"), "12345") << "a failed write steps nothing";

    const auto rf = row_of(header, lines[3]);
    EXPECT_EQ(rf.at("outcome"), "refused");
    EXPECT_EQ(rf.at("detail"), "ADDRESS 1 is 2097152, above 2097151") << "the field and its limit";
    EXPECT_EQ(rf.at("ADDRESS 1"), "") << "no pager's settings to show";
    EXPECT_EQ(rf.at("BAUD RATE"), "");
    EXPECT_EQ(rf.at("image"), "") << "nothing was written";
}

TEST(Journal, GoodWritesRecordTheAddressesWrittenNotTheNextOnes) {
    journal_session s(eeprom_93c46::blank());
    s.r.a.rec.incmode = 2;
    s.r.a.rec.address[0] = 500;
    s.r.a.rec.a1 = 1;
    s.run("F3 F3 F2");
    const auto lines = journal_lines(s.text());
    ASSERT_EQ(lines.size(), 4u);
    const auto header = csv_fields(lines[0]);
    EXPECT_EQ(row_of(header, lines[1]).at("outcome"), "write ok");
    EXPECT_EQ(row_of(header, lines[1]).at("ADDRESS 1"), "500");
    EXPECT_EQ(row_of(header, lines[2]).at("ADDRESS 1"), "501");
    // The pager holds the last write: its image is what F2 reads back.
    EXPECT_EQ(row_of(header, lines[3]).at("image"), row_of(header, lines[2]).at("image"));
    EXPECT_EQ(s.r.a.rec.address[0], 501u) << "F2 shows what the pager holds";
}

TEST(Journal, ReadsThatFailNameWhyAndShowNoSettings) {
    auto version = eeprom_93c46::blank();
    version[10] = 0x8480;  // no language: made by older software
    auto other = good_pager();
    other[8] = 0x1234;  // a chip with words, not marked as a pager's settings
    struct row {
        const char* what;
        eeprom_93c46::image words;
        bool in_writer;
        const char* outcome;
    };
    const row rows[] = {{"an erased chip", eeprom_93c46::blank(), true, "blank pager"},
                        {"an empty writer", eeprom_93c46::blank(), false, "no pager"},
                        {"no language", version, true, "software version error"},
                        {"another marker", other, true, "marker error"}};
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        journal_session s(rw.words, {}, rw.in_writer);
        s.run("F2 x");
        const auto lines = journal_lines(s.text());
        ASSERT_EQ(lines.size(), 2u);
        const auto r = row_of(csv_fields(lines[0]), lines[1]);
        EXPECT_EQ(r.at("outcome"), rw.outcome);
        EXPECT_EQ(r.at("image"), hex_of(rw.words));
        for (const char* col : {"ADDRESS 1", "ADDRESS 1 ON", "BAUD RATE", "LANGUAGE", "SLOGAN 1"})
            EXPECT_EQ(r.at(col), "") << col << ": the form's value is not the pager's";
        EXPECT_EQ(s.log().find("blank"), std::string::npos) << "the screen says what it always said";
        EXPECT_EQ(s.count(rw.words == version ? "Software version error" : "ERROR ! "), 1);
    }
}

// The address columns say what the pager holds: an address of 1..7 goes in
// as an empty slot that is off, and a slot held as 200 reads as 200 even
// though the form keeps its own value for it.
TEST(Journal, AddressesAreWhatThePagerHolds) {
    auto im = good_pager();
    im[2] = 0x8000;
    im[3] = 0xC800;  // address 2: 200, on
    journal_session s(im);
    s.r.a.rec.address[1] = 777;
    s.run("F2 x");
    ASSERT_EQ(s.r.a.rec.address[1], 777u) << "the form keeps its value for a slot below 256";
    s.r.a.rec.address[0] = 5;
    s.r.a.rec.a1 = 1;
    s.r.a.rec.incmode = 0;
    s.run("F3 x");
    const auto lines = journal_lines(s.text());
    ASSERT_EQ(lines.size(), 3u);
    const auto header = csv_fields(lines[0]);
    const auto rd = row_of(header, lines[1]), wr = row_of(header, lines[2]);
    EXPECT_EQ(rd.at("ADDRESS 2"), "200");
    EXPECT_EQ(rd.at("ADDRESS 2 ON"), "on");
    EXPECT_EQ(wr.at("outcome"), "write ok");
    EXPECT_EQ(wr.at("ADDRESS 1"), "0") << "addresses up to 7 are not stored";
    EXPECT_EQ(wr.at("ADDRESS 1 ON"), "off");
    EXPECT_EQ(wr.at("ADDRESS 2"), "777") << "the form's value, which this write put into the pager";
    EXPECT_EQ(wr.at("ADDRESS 3"), "300");
    EXPECT_EQ(wr.at("ADDRESS 3 ON"), "on");
}

TEST(Journal, ARefusalNamesTheFieldAndItsLimit) {
    settings_record r;
    EXPECT_EQ(may_store(r).detail, "");
    r.address[2] = 2097152;
    EXPECT_EQ(may_store(r).detail, "ADDRESS 3 is 2097152, above 2097151");
    r = {};
    r.password = 12345;
    const std::string d = may_store(r).detail;
    EXPECT_EQ(d, "PASSWORD is above 9999");
    EXPECT_EQ(d.find("12345"), std::string::npos) << "the password stays out of the journal";
}

// Text columns cannot run a terminal's escapes, hide bytes or start a
// spreadsheet formula; the image stays the record, byte for byte.
TEST(Journal, TextColumnsAreEscapedAndGuarded) {
    struct row {
        std::string line;  // a slogan line's bytes, up to 20
        const char* kept;  // the SLOGAN 1 column
    };
    const row rows[] = {
        {"\x1B[2J\x07" "BELL", "\\x1B[2J\\x07BELL"},
        {std::string("A\0B", 3), "A\\x00B"},
        {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
        {"+1", "'+1"},
        {"-5", "'-5"},
        {"@cmd", "'@cmd"},
        {"\tTAB", "\\x09TAB"},
        {"C:\\x41", "C:\\\\x41"},
        {"\x7F\xFF", "\\x7F\\xFF"},
        {" =1", " =1"},
        {"\xB0\xA1-", "\xE5\x95\x8A-"},
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.kept);
        settings_record rec;
        for (int i = 0; i < 20; ++i)
            rec.welcome(0)[i] = i < int(rw.line.size()) ? static_cast<unsigned char>(rw.line[std::size_t(i)]) : ' ';
        eeprom_image img{};
        encode_image(rec, img, encoding::pager);
        journal_entry e;
        e.operation = "write";
        e.outcome = "write ok";
        e.held = held_settings(rec, img);
        e.image = img;
        const std::string text = journal_row(e);
        const auto f = csv_fields(text.substr(0, text.size() - 2));
        const auto header = csv_fields(journal_header().substr(0, journal_header().size() - 2));
        ASSERT_EQ(f.size(), header.size());
        EXPECT_EQ(f[std::size_t(std::find(header.begin(), header.end(), "SLOGAN 1") - header.begin())], rw.kept);
        EXPECT_EQ(f.back(), image_hex(img));
        for (char c : text.substr(0, text.size() - 2))
            EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << "a raw control byte in the row";
    }
    EXPECT_EQ(journal_text("-word 3\x1B"), "'-word 3\\x1B");
    EXPECT_EQ(journal_text("\r=1"), "\\x0D=1");
}

TEST(Journal, AnExistingJournalIsOnlyAppendedTo) {
    journal_session s(eeprom_93c46::blank());
    const std::string before = journal_header() + "an earlier line,kept as it is\r\n";
    // The file as an earlier run left it, opened again as a new run does.
    test::write_file(s.dir.path() / "pagerid-journal.csv", before);
    journal_file again;
    std::string err;
    ASSERT_TRUE(again.open((s.dir.path() / "pagerid-journal.csv").string(), err));
    s.r.s.parts().journal = &again;
    s.run("F2 x");
    const std::string after = s.text();
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "the old lines stay byte for byte";
    const auto lines = journal_lines(after);
    ASSERT_EQ(lines.size(), 3u) << "no second header";
    EXPECT_EQ(row_of(csv_fields(lines[0]), lines[2]).at("outcome"), "blank pager");
}

TEST(Journal, MadeWithModeSixHundred) {
    journal_session s(eeprom_93c46::blank());
    struct stat st {};
    ASSERT_EQ(::stat((s.dir.path() / "pagerid-journal.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Journal, RowsOfTheFastLinkSaySo) {
    journal_entry e;
    e.operation = "read";
    e.outcome = "read ok";
    e.pace = {10, 1000, true};
    const auto f = csv_fields(journal_row(e).substr(0, journal_row(e).size() - 2));
    EXPECT_EQ(f[4], "fast 10 us");
}

// The built program: the default journal, --journal=none, options that name
// what cannot be a journal, a full disk, and kill -9 in a batch.
class JournalRun : public ::testing::Test {
protected:
    void SetUp() override { test::write_file(dir.path() / "hzk16", std::string(32, '\0')); }
    test::run_result run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--video=headless", "--writer=sim:pager.bin"});
        return test::run_pagerid(dir.path(), args);
    }
    test::scoped_tempdir dir;
};

TEST_F(JournalRun, OnByDefaultInTheWorkingFolderAndOffWithNone) {
    auto r = run({"--keys=F2 x F3 ESC Y"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = journal_lines(test::slurp(dir.path() / "pagerid-journal.csv"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find(",write ok,"), std::string::npos) << lines[2];

    fs::remove(dir.path() / "pagerid-journal.csv");
    r = run({"--journal=none", "--keys=F2 x F3 ESC Y"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(dir.path() / "pagerid-journal.csv"));

    r = run({"--journal=batch.csv", "--keys=F2 x ESC Y"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(journal_lines(test::slurp(dir.path() / "batch.csv")).size(), 2u);
}

TEST_F(JournalRun, WhatCannotBeAJournalIsABadCommandLine) {
    fs::create_directory(dir.path() / "folder");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    for (const char* j : {"--journal=folder", "--journal=fifo", "--journal=/dev/null", "--journal="}) {
        const auto r = run({j, "--keys=ESC Y"});
        EXPECT_EQ(r.status, 2) << j;
        EXPECT_NE(r.err.find("pagerid: "), std::string::npos) << j << ": " << r.err;
    }
}

// A journal that fills its disk (a file-size limit stands for it): reported
// once, no line half-written, and the screen goes on as if nothing were kept.
TEST_F(JournalRun, AFullDiskIsReportedOnceAndLeavesNoHalfLine) {
    // A journal a little short of the limit: no room for one more row.
    std::string before = journal_header();
    while (before.size() < 1000) before += "an earlier row\r\n";
    test::write_file(dir.path() / "pagerid-journal.csv", before);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = 1100;
        setrlimit(RLIMIT_FSIZE, &lim);
        const auto r = test::run_pagerid(dir.path(), {"--video=headless", "--writer=sim:pager.bin",
                                                      "--keys=F3 F3 ESC Y"});
        const auto said = r.err.find("pagerid: journal");
        const bool ok = r.status == 0 && said != std::string::npos && said == r.err.rfind("pagerid: journal");
        _exit(ok ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the run ended in order and said it once";
    EXPECT_EQ(test::slurp(dir.path() / "pagerid-journal.csv"), before) << "no part of a row";
    // The write went on as if no journal were kept.
    const auto pager = test::pager_words(test::read_file(dir.path() / "pager.bin"));
    EXPECT_EQ(pager[8], image_marker);
}

TEST_F(JournalRun, KilledInABatchLeavesOnlyWholeLines) {
    std::string keys = "--keys=";
    for (int i = 0; i < 400; ++i) keys += "F3 ";
    for (int round = 0; round < 12; ++round) {
        // Killed at another moment in each round, but only once this round
        // has added to the journal: on a loaded machine (or under the
        // sanitizers) a start-up alone can outlast a fixed sleep.
        const auto grown_from = fs::exists(dir.path() / "pagerid-journal.csv")
                                    ? fs::file_size(dir.path() / "pagerid-journal.csv")
                                    : 0;
        const int pid = test::spawn_pagerid(dir.path(), {"--video=headless", "--writer=sim:pager.bin", keys});
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < give_up) {
            std::error_code ec;
            const auto size = fs::file_size(dir.path() / "pagerid-journal.csv", ec);
            if (!ec && size > grown_from) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(13 * round));
        ::kill(pid, SIGKILL);
        test::wait_pagerid(pid, dir.path());
    }
    const std::string text = test::slurp(dir.path() / "pagerid-journal.csv");
    const auto lines = journal_lines(text);
    ASSERT_GE(lines.size(), 2u);
    const auto header = csv_fields(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i], lines[0]) << "one header only";
        EXPECT_EQ(csv_fields(lines[i]).size(), header.size()) << lines[i];
    }
}

// Eight runs starting in one folder at once, none finding a journal: one
// header, and every row whole.
TEST_F(JournalRun, ConcurrentRunsStartOneJournal) {
    const std::string hzk(32, '\0');
    // The header race shows only when two first rows meet: many rounds.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        test::scoped_tempdir folder;
        test::write_file(folder.path() / "hzk16", hzk);
        std::vector<int> pids;
        for (int i = 0; i < 8; ++i)
            pids.push_back(test::spawn_pagerid(folder.path(), {"--video=headless", "--writer=sim", "--keys=F3 F3 F2 x ESC Y"}));
        for (int pid : pids) EXPECT_EQ(test::wait_pagerid(pid, folder.path()).status, 0);
        const auto lines = journal_lines(test::slurp(folder.path() / "pagerid-journal.csv"));
        ASSERT_EQ(lines.size(), 1u + 8 * 3);
        const auto header = csv_fields(lines[0]);
        EXPECT_EQ(lines[0] + "\r\n", journal_header());
        int writes = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_NE(lines[i], lines[0]) << "one header only";
            EXPECT_EQ(csv_fields(lines[i]).size(), header.size()) << lines[i];
            writes += lines[i].find(",write,write ok,") != std::string::npos;
        }
        EXPECT_EQ(writes, 16);
    }
}

// A link planted at the default name: refused with a message, the file it
// points at untouched, the run going on as without a journal.
TEST_F(JournalRun, APlantedLinkIsRefusedAndItsTargetUnchanged) {
    const std::string precious = "ssh-ed25519 AAAA... someone@somewhere\n";
    test::write_file(dir.path() / "victim", precious);
    fs::create_symlink(dir.path() / "victim", dir.path() / "pagerid-journal.csv");
    const auto r = run({"--keys=F3 F2 x ESC Y"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("pagerid: no journal is kept: pagerid-journal.csv: a symbolic link, not followed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(test::slurp(dir.path() / "victim"), precious);
    EXPECT_TRUE(fs::is_symlink(dir.path() / "pagerid-journal.csv"));
    // The write went on all the same.
    EXPECT_EQ(test::pager_words(test::read_file(dir.path() / "pager.bin"))[8], image_marker);
}

// A link named with --journal= is the user's own choice: followed once, at
// the start, to the file it names.
TEST_F(JournalRun, ALinkNamedOnPurposeIsFollowed) {
    fs::create_directory(dir.path() / "usb");
    test::write_file(dir.path() / "usb" / "batch.csv", std::string());
    fs::create_symlink(dir.path() / "usb" / "batch.csv", dir.path() / "today.csv");
    const auto r = run({"--journal=today.csv", "--keys=F3 ESC Y"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = journal_lines(test::slurp(dir.path() / "usb" / "batch.csv"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(",write,write ok,"), std::string::npos);
}

namespace {

// Waits until the file at p holds n lines (or the time is up).
bool wait_for_lines(const fs::path& p, std::size_t n) {
    for (int i = 0; i < 2000; ++i) {
        const std::string t = test::slurp(p);
        if (std::count(t.begin(), t.end(), '\n') >= static_cast<long>(n)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace

// The journal moved away (mv) in the middle of a batch: the next rows go to
// a new journal at the name, with its header; a link planted there later is
// refused, said once, and what it points at is untouched.
TEST_F(JournalRun, MovedMidRunTheRowsGoToANewFileAtTheName) {
    test::write_file(dir.path() / "victim", std::string("keep\n"));
    const fs::path j = dir.path() / "pagerid-journal.csv";
    // On the real clock each good F2 or F3 holds its OK on screen for 1.5 s:
    // the time to move the journal between two rows.
    const int pid = test::spawn_pagerid(dir.path(), {"--video=headless", "--writer=sim:pager.bin", "--clock=real",
                                                     "--link=fast", "--keys=F3 F2 F2 F2 ESC Y"});
    ASSERT_TRUE(wait_for_lines(j, 2));
    fs::rename(j, dir.path() / "monday.csv");
    ASSERT_TRUE(wait_for_lines(j, 2)) << "a new journal at the name";
    fs::rename(j, dir.path() / "tuesday.csv");
    ASSERT_TRUE(wait_for_lines(j, 2));
    fs::rename(j, dir.path() / "wednesday.csv");
    fs::create_symlink(dir.path() / "victim", j);
    const auto r = test::wait_pagerid(pid, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;

    const auto mon = journal_lines(test::slurp(dir.path() / "monday.csv"));
    const auto tue = journal_lines(test::slurp(dir.path() / "tuesday.csv"));
    const auto wed = journal_lines(test::slurp(dir.path() / "wednesday.csv"));
    ASSERT_EQ(mon.size(), 2u);
    ASSERT_EQ(tue.size(), 2u);
    ASSERT_EQ(wed.size(), 2u);
    for (const auto* f : {&mon, &tue, &wed}) EXPECT_EQ((*f)[0] + "\r\n", journal_header());
    EXPECT_NE(mon[1].find(",write,write ok,"), std::string::npos);
    EXPECT_NE(tue[1].find(",read,read ok,"), std::string::npos);
    EXPECT_NE(wed[1].find(",read,read ok,"), std::string::npos);
    EXPECT_EQ(test::slurp(dir.path() / "victim"), "keep\n");
    const std::string said = "pagerid: journal " + j.filename().string();
    EXPECT_EQ(r.err, said + ": a symbolic link, not followed\n") << "said once";
}
