// F6 and the settings file loaded when the form opens: the bytes F6 leaves on
// disk, loading them back, and what a failed save must not do to the file that
// was there.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>

#include "settings/codec.hpp"
#include "settings/settings_file.hpp"
#include "shell/settings_io.hpp"
#include "support/rig.hpp"

using namespace pagerid;
namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

namespace {

std::uint32_t record_at(const bytes& stream, std::size_t k) {
    return std::uint32_t(stream[4 * k]) | std::uint32_t(stream[4 * k + 1]) << 8 |
           std::uint32_t(stream[4 * k + 2]) << 16 | std::uint32_t(stream[4 * k + 3]) << 24;
}

// A rig whose message area holds a pattern, saved as the main screen would.
struct screen_rig {
    explicit screen_rig(const std::string& keys = "") : r(keys) {
        log_path = (dir.path() / "events.log").string();
        r.log.open(log_path);
        r.fb.setfillstyle(1, 3);
        r.fb.bar(8, 323, 431, 448);
        r.fb.setcolor(5);
        r.fb.line(8, 323, 431, 448);
        r.fb.getimage(8, 323, 431, 448, r.a.form.reg.size);
        // Something where the message goes, as the help line would be.
        r.fb.setcolor(10);
        r.fb.outtextxy(50, 374, "HELP LINE TEXT HELP LINE TEXT HELP LINE");
    }
    std::string log() const {
        auto b = test::read_file(log_path);
        return {b.begin(), b.end()};
    }
    bool area_is_saved_one() const {
        image now;
        r.fb.getimage(8, 323, 431, 448, now);
        return now.px == r.a.form.reg.size.px;
    }
    test::scoped_tempdir dir;
    test::rig r;
    std::string log_path;
};

}  // namespace

TEST(SettingsFile, SavedDefaultsAreExactly256BytesWithBit12InRecord10) {
    screen_rig s;
    EXPECT_EQ(save_value(s.r.a), 2);
    const bytes f = test::read_file("foreign.set");
    ASSERT_EQ(f.size(), 256u);
    EXPECT_EQ(record_at(f, 8), 0x5AA5u);
    EXPECT_EQ(record_at(f, 9), 0x0030u);
    EXPECT_EQ(record_at(f, 10), 0x1204u);
    EXPECT_EQ(record_at(f, 11), 0x5837u);
    for (std::size_t k : {0u, 7u, 12u, 13u, 16u, 17u, 56u, 63u}) EXPECT_EQ(record_at(f, k), 0u) << k;
    // F6 shows nothing.
    EXPECT_EQ(s.log(), "");
}

TEST(SettingsFile, EachLineFeedInTheStreamAddsOneByte) {
    screen_rig s;
    // Address 0x0A0A0A: word 0 = 0x8A0A, word 1 = 0x0A00; both sides of the
    // image carry LFs, words 57..63 as the last pager read left them.
    s.r.a.rec.address[0] = 0x0A0A0A;
    s.r.a.rec.a1 = 1;
    s.r.a.eeprom[57] = 0x0A0A;
    s.r.a.eeprom[63] = 0x000A;
    save_value(s.r.a);
    const bytes f = test::read_file("foreign.set");
    ASSERT_EQ(f.size(), 256u + 5);
    EXPECT_EQ((bytes{f.begin(), f.begin() + 7}), (bytes{0x0D, 0x0A, 0x8A, 0, 0, 0, 0x0D}));
    const bytes stream = from_text_mode(f);
    ASSERT_EQ(stream.size(), 256u);
    EXPECT_EQ(record_at(stream, 1), 0x0A00u);
    EXPECT_EQ(record_at(stream, 57), 0x0A0Au);
    EXPECT_EQ(record_at(stream, 63), 0x000Au);
}

TEST(SettingsFile, SavingTwiceWritesIdenticalFiles) {
    screen_rig s;
    s.r.a.rec.address[2] = 1234567, s.r.a.rec.a3 = 1, s.r.a.rec.password = 9001;
    s.r.a.rec.welcome2[3] = 'Q';
    save_value(s.r.a);
    const bytes first = test::read_file("foreign.set");
    save_value(s.r.a);
    EXPECT_EQ(test::read_file("foreign.set"), first);
    EXPECT_EQ(record_at(first, 11), 0x9001u);  // thousands 9: bit 15, high half 0
    EXPECT_EQ(record_at(first, 28), 0x0051u);  // welcome2[3] is saved
}

// Stream bytes 0x0D, 0x0A and 0x1A in every place a loaded word can hold them
// come back exactly, and so do the settings made of them.
TEST(SettingsFile, ControlBytesRoundTripThroughTheFile) {
    test::scoped_tempdir dir;
    test::rig saver;
    auto& rec = saver.a.rec;
    rec.address[0] = 0x0D0A1A, rec.a1 = 1;  // words 0x8D0A, 0x1A00
    rec.address[1] = 0x0A0D0D, rec.a2 = 1;  // words 0x8A0D, 0x0D00
    rec.address[2] = 0x1A0D0A, rec.a3 = 0;  // words 0x1A0D, 0x0A00
    rec.address[3] = 0x0D1A0D, rec.a4 = 1;  // words 0x8D1A, 0x0D00
    rec.language = 0x0A, rec.baudrate = 2, rec.polarity = 0, rec.incmode = 3, rec.password = 1010;
    for (std::size_t k = 57; k < 64; ++k) saver.a.eeprom[k] = k % 2 ? 0x0D0A : 0x1A0D;
    save_value(saver.a);

    const bytes f = test::read_file("foreign.set");
    eeprom_image want = saver.a.eeprom;
    EXPECT_EQ(from_text_mode(f), record_stream(want));

    test::rig loader;
    EXPECT_EQ(read_value(loader.a), 2);
    for (std::size_t k = 0; k < 17; ++k) EXPECT_EQ(loader.a.eeprom[k], want[k]) << "word " << k;
    settings_record expect = rec;  // slogans are not loaded; both have none
    EXPECT_EQ(loader.a.rec, expect);
}

TEST(SettingsFile, LoadTakesWordsZeroToSixteenAndNothingElse) {
    test::scoped_tempdir dir;
    // A file made by hand: address 1 = 300 on, 2400 bps, language 2, the
    // slogan and tail records full, and a high half that is not ours.
    eeprom_image img{};
    img[0] = 0x8001, img[1] = 0x2C00;
    img[8] = 0x5AA5, img[9] = 0xFFFF0010, img[10] = 0x1202, img[11] = 0x1234;
    for (std::size_t k = 17; k < 64; ++k) img[k] = 0x4142;
    test::write_file("foreign.set", to_text_mode(record_stream(img)));

    test::rig r;
    r.a.form.fld.cur = 3;
    EXPECT_EQ(read_value(r.a), 2);
    EXPECT_EQ(r.a.rec.address[0], 300u);
    EXPECT_EQ(r.a.rec.a1, 1);
    EXPECT_EQ(r.a.rec.baudrate, 2);
    EXPECT_EQ(r.a.rec.polarity, 1);
    EXPECT_EQ(r.a.rec.language, 2);
    EXPECT_EQ(r.a.rec.password, 1234u);
    EXPECT_EQ(r.a.eeprom[9], 0x0010u);
    for (std::size_t k = 17; k < 64; ++k) EXPECT_EQ(r.a.eeprom[k], 0u) << "word " << k;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(r.a.rec.welcome1[i], 0) << i;
    EXPECT_EQ(r.a.form.fld.cur, 14);
}

TEST(SettingsFile, ShortOrMissingFileChangesNothing) {
    struct row {
        const char* what;
        std::optional<bytes> file;
    };
    eeprom_image other{};
    other[8] = 0x5AA5, other[10] = 0x1201, other[11] = 0x1111;
    bytes sixteen = record_stream(other);
    sixteen.resize(16 * 4 + 3);
    const row rows[] = {{"missing", std::nullopt}, {"empty", bytes{}}, {"16 records", sixteen}};
    for (const auto& rw : rows) {
        test::scoped_tempdir dir;
        if (rw.file) test::write_file("foreign.set", *rw.file);
        test::rig r;
        r.a.form.fld.cur = 5;
        const auto gen = r.fb.generation();
        EXPECT_EQ(read_value(r.a), 2) << rw.what;
        EXPECT_EQ(r.a.rec, settings_record{}) << rw.what;
        EXPECT_EQ(r.a.eeprom, eeprom_image{}) << rw.what;
        EXPECT_EQ(r.a.form.fld.cur, 5) << rw.what;
        EXPECT_EQ(r.fb.generation(), gen) << rw.what << ": drew something";
    }
}

// A new file gets the mode a plain create would; a saved one keeps its own
// (a 0600 file holds the pager password and stays private).
TEST(SettingsFile, SaveKeepsTheModeAndANewFileGetsAPlainCreatesMode) {
    test::scoped_tempdir dir;
    const mode_t old = ::umask(027);
    eeprom_image img{};
    const bool made = write_settings_file("foreign.set", img);
    struct stat st {};
    ASSERT_EQ(::stat("foreign.set", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ::chmod("foreign.set", 0600);
    img[8] = 0x5AA5;
    const bool ok = write_settings_file("foreign.set", img);
    ::umask(old);
    ASSERT_TRUE(made);
    ASSERT_TRUE(ok);
    ASSERT_EQ(::stat("foreign.set", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::read_file("foreign.set"), record_stream(img));
    EXPECT_EQ(test::folder_names("."), std::vector<std::string>{"foreign.set"});
}

// The failures are made so that they hold for root as well (the tests run as
// root in CI, where a read-only folder stops nothing): a file-size limit makes
// the write itself fail, and a folder standing at the target's name makes the
// final rename fail.
TEST(SettingsFile, FailedWriteLeavesTheOldFileByteForByte) {
    test::scoped_tempdir dir;
    bytes old(300);
    for (std::size_t i = 0; i < old.size(); ++i) old[i] = std::uint8_t(i * 7);
    test::write_file("foreign.set", old);

    eeprom_image img{};
    img[8] = 0x5AA5;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;  // the new file stops at 100 of its 256 bytes
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = write_settings_file("foreign.set", img);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(ok);
    EXPECT_EQ(test::read_file("foreign.set"), old);
    EXPECT_EQ(test::folder_names("."), std::vector<std::string>{"foreign.set"}) << "temp file left";
}

TEST(SettingsFile, FailedRenameLeavesNoTempFile) {
    test::scoped_tempdir dir;
    fs::create_directory("foreign.set");
    test::write_file("foreign.set/inside", "keep");
    EXPECT_FALSE(write_settings_file("foreign.set", eeprom_image{}));
    EXPECT_TRUE(fs::is_directory("foreign.set"));
    EXPECT_EQ(test::read_file("foreign.set/inside"), (bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(test::folder_names("."), std::vector<std::string>{"foreign.set"});
    EXPECT_FALSE(write_settings_file("no/such/dir/foreign.set", eeprom_image{}));
    EXPECT_FALSE(fs::exists("no"));
}

TEST(SettingsFile, SaveFailIsShownUntilAKeyAndTheAreaRestored) {
    screen_rig s("x F2");
    fs::create_directory("foreign.set");
    test::write_file("foreign.set/inside", "keep");
    EXPECT_EQ(save_value(s.r.a), 2);
    EXPECT_EQ(s.log(), "text 250 370 14 \"SAVE FAIL  \"\nkey 0x78\n");
    EXPECT_TRUE(s.area_is_saved_one());
    EXPECT_EQ(s.r.keyq.remaining(), 2u) << "more than one key taken";
    // The image was encoded all the same.
    EXPECT_EQ(s.r.a.eeprom[10], 0x1204u);
}

TEST(SettingsFile, UnstorableValuesAreRefusedAndNothingIsSaved) {
    struct row {
        const char* what;
        void (*set)(settings_record&);
        const char* msg;
    };
    const row rows[] = {
        {"address", [](settings_record& r) { r.address[3] = 2097152; },
         "text 50 370 10 \" ADDRESS RANGE IS FROM 8 TO 2097151 .      \"\nbell\nkey 0x20\n"},
        {"password", [](settings_record& r) { r.password = 10000; },
         "text 50 370 10 \" PASSWORD RANGE IS FROM 1 TO 9999 .  \"\nbell\nkey 0x20\n"},
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        screen_rig s("SPACE");
        test::write_file("foreign.set", "previous");
        rw.set(s.r.a.rec);
        EXPECT_EQ(save_value(s.r.a), 2);
        EXPECT_EQ(s.log(), rw.msg);
        EXPECT_TRUE(s.area_is_saved_one());
        EXPECT_EQ(test::read_file("foreign.set"), (bytes{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
        EXPECT_EQ(s.r.a.eeprom, eeprom_image{}) << "encoded although refused";
    }
}
