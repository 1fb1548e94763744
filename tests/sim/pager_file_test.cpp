#include "sim/pager_file.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "files/hostile_files.hpp"
#include "support/rig.hpp"

namespace pagerid {
namespace {

namespace fs = std::filesystem;

struct load_case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> bytes;  // nothing: no file
    std::vector<std::uint16_t> first;                // the words it starts with; the rest blank
};

class PagerFileLoad : public ::testing::TestWithParam<load_case> {};

TEST_P(PagerFileLoad, TakesWhatIsThereAndBlanksTheRest) {
    test::scoped_tempdir dir;
    const load_case& c = GetParam();
    if (c.bytes) test::write_file("pager.bin", *c.bytes);
    eeprom_93c46::image want = eeprom_93c46::blank();
    for (std::size_t k = 0; k < c.first.size(); ++k) want[k] = c.first[k];
    eeprom_93c46::image got{};
    std::string error;
    ASSERT_TRUE(load_pager_image("pager.bin", got, error)) << error;
    EXPECT_EQ(got, want);
    EXPECT_EQ(fs::exists("pager.bin"), c.bytes.has_value());
}

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

unsigned test_umask() {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

std::vector<std::uint16_t> counting_words(std::size_t n) {
    std::vector<std::uint16_t> w(n);
    for (std::size_t k = 0; k < n; ++k) w[k] = static_cast<std::uint16_t>((2 * k) << 8 | (2 * k + 1));
    return w;
}

INSTANTIATE_TEST_SUITE_P(
    cases, PagerFileLoad,
    ::testing::Values(load_case{"missing", std::nullopt, {}},
                      load_case{"empty", std::vector<std::uint8_t>{}, {}},
                      load_case{"big_endian", std::vector<std::uint8_t>{0x12, 0x34, 0x00, 0x01}, {0x1234, 0x0001}},
                      load_case{"odd_length", std::vector<std::uint8_t>{0x12, 0x34, 0x56}, {0x1234, 0x56FF}},
                      load_case{"whole", counting(128), counting_words(64)},
                      load_case{"long", counting(200), counting_words(64)}),
    [](const ::testing::TestParamInfo<load_case>& p) { return std::string(p.param.name); });

TEST(PagerFile, AFileThatCannotBeReadIsAnErrorNotABlankChip) {
    test::scoped_tempdir dir;
    fs::create_directory("pager.bin");
    eeprom_93c46::image got{};
    std::string error;
    EXPECT_FALSE(load_pager_image("pager.bin", got, error));
    EXPECT_NE(error.find("pager.bin"), std::string::npos) << error;
}

// What is not a regular file is an error, both ways, and is left as it was;
// a pipe is never waited on. A link to nothing reads as no file (a blank
// chip) but cannot be saved through.
class PagerFileHostile : public ::testing::TestWithParam<test::hostile_case> {};

TEST_P(PagerFileHostile, IsRefusedForLoadingAndSavingAndLeftAlone) {
    test::scoped_tempdir dir;
    const int keep = test::make_hostile(GetParam().kind, "pager.bin");
    if (keep == -2) GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    const auto before = test::folder_state();
    eeprom_93c46::image got{};
    std::string error;
    const bool dangling = GetParam().kind == test::hostile::dangling_link;
    EXPECT_EQ(load_pager_image("pager.bin", got, error), dangling) << error;
    if (dangling) {
        EXPECT_EQ(got, eeprom_93c46::blank());
    } else {
        EXPECT_NE(error.find("cannot read the pager file pager.bin: "), std::string::npos) << error;
    }
    error.clear();
    EXPECT_FALSE(save_pager_image("pager.bin", eeprom_93c46::blank(), error));
    EXPECT_NE(error.find("cannot write the pager file pager.bin: "), std::string::npos) << error;
    error.clear();
    pager_file kept("pager.bin");
    EXPECT_FALSE(kept.store(eeprom_93c46::blank(), error));
    EXPECT_NE(error.find("cannot write the pager file pager.bin: "), std::string::npos) << error;
    EXPECT_EQ(test::folder_state(), before);
    if (keep >= 0) ::close(keep);
}

INSTANTIATE_TEST_SUITE_P(kinds, PagerFileHostile, ::testing::ValuesIn(test::hostile_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(PagerFile, ASaveKeepsTheFilesModeAndItsOtherNames) {
    test::scoped_tempdir dir;
    test::write_file("pager.bin", counting(128));
    fs::permissions("pager.bin", fs::perms(0600));
    fs::create_hard_link("pager.bin", "spare.bin");
    eeprom_93c46::image w{};
    for (std::size_t k = 0; k < w.size(); ++k) w[k] = static_cast<std::uint16_t>(0x0100 * k + 7);
    std::string error;
    ASSERT_TRUE(save_pager_image("pager.bin", w, error)) << error;
    EXPECT_EQ(test::read_file("spare.bin"), test::pager_bytes(w));
    EXPECT_EQ(fs::status("pager.bin").permissions(), fs::perms(0600));
}

TEST(PagerFile, SaveWrites128BigEndianBytesInPlaceOfTheOldFile) {
    test::scoped_tempdir dir;
    test::write_file("pager.bin", counting(300));
    eeprom_93c46::image w{};
    for (std::size_t k = 0; k < w.size(); ++k) w[k] = static_cast<std::uint16_t>(0xA000 + k);
    std::string error;
    ASSERT_TRUE(save_pager_image("pager.bin", w, error)) << error;
    const auto bytes = test::read_file("pager.bin");
    ASSERT_EQ(bytes.size(), 128u);
    for (std::size_t k = 0; k < w.size(); ++k) {
        EXPECT_EQ(bytes[2 * k], 0xA0);
        EXPECT_EQ(bytes[2 * k + 1], k);
    }
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file left behind";

    eeprom_93c46::image back{};
    ASSERT_TRUE(load_pager_image("pager.bin", back, error));
    EXPECT_EQ(back, w);
}

// The file the chip keeps its words in: after the first store it is written
// in place (the same file, other names seeing it), a file of another length
// or none is first made whole, and a read-only one is still replaced whole.
struct keep_case {
    const char* name;
    std::optional<std::size_t> size;  // the file before; nothing: none
    unsigned mode;
    bool same_file_kept;  // the first store's file is the one every later store writes
};

class PagerFileKeep : public ::testing::TestWithParam<keep_case> {};

ino_t inode(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

TEST_P(PagerFileKeep, EveryStoreLeavesTheWholeImageAndKeepsTheFileWhereItCan) {
    test::scoped_tempdir dir;
    const keep_case& c = GetParam();
    if (c.size) {
        test::write_file("pager.bin", counting(*c.size));
        fs::permissions("pager.bin", fs::perms(c.mode));
    }
    pager_file f("pager.bin");
    eeprom_93c46::image w = eeprom_93c46::blank();
    std::string error;
    ASSERT_TRUE(f.store(w, error)) << error;
    EXPECT_EQ(test::read_file("pager.bin"), test::pager_bytes(w));
    const ino_t first = inode("pager.bin");
    if (c.size && c.mode == 0600) fs::create_hard_link("pager.bin", "spare.bin");
    for (int k : {0, 63, 17}) {
        w[static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(0x1200 + k);
        ASSERT_TRUE(f.store(w, error)) << error;
        EXPECT_EQ(test::read_file("pager.bin"), test::pager_bytes(w)) << "after word " << k;
    }
    w.fill(0x0000);  // ERAL, WRAL: every word at once
    ASSERT_TRUE(f.store(w, error)) << error;
    EXPECT_EQ(test::read_file("pager.bin"), test::pager_bytes(w));
    // Root may open a read-only file for writing, and so writes it in place.
    EXPECT_EQ(inode("pager.bin") == first, c.same_file_kept || ::geteuid() == 0);
    if (fs::exists("spare.bin")) {
        EXPECT_EQ(test::read_file("spare.bin"), test::pager_bytes(w)) << "its other name sees it";
    }
    EXPECT_EQ(fs::status("pager.bin").permissions(), fs::perms(c.size ? c.mode : 0666 & ~test_umask()));
}

INSTANTIATE_TEST_SUITE_P(
    cases, PagerFileKeep,
    ::testing::Values(keep_case{"whole", 128u, 0600, true}, keep_case{"missing", std::nullopt, 0, true},
                      keep_case{"short", 5u, 0640, true}, keep_case{"long", 300u, 0644, true},
                      keep_case{"read_only", 128u, 0444, false}),
    [](const ::testing::TestParamInfo<keep_case>& p) { return std::string(p.param.name); });

// Someone removes the file, or puts another in its place, while the chip
// runs: the next word goes to the file under the name, made whole.
TEST(PagerFile, AFileRemovedOrReplacedMeanwhileIsTakenUpAgain) {
    for (bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        test::scoped_tempdir dir;
        pager_file f("pager.bin");
        eeprom_93c46::image w = eeprom_93c46::blank();
        std::string error;
        ASSERT_TRUE(f.store(w, error)) << error;
        fs::remove("pager.bin");
        if (replaced) test::write_file("pager.bin", counting(128));
        w[9] = 0x0909;
        ASSERT_TRUE(f.store(w, error)) << error;
        EXPECT_EQ(test::read_file("pager.bin"), test::pager_bytes(w));
        w[10] = 0x1010;
        ASSERT_TRUE(f.store(w, error)) << error;
        EXPECT_EQ(test::read_file("pager.bin"), test::pager_bytes(w));
    }
}

// Killed the moment a store has returned: the words are in the file all the
// same, as a chip keeps a word once its cycle is done.
TEST(PagerFile, AStoredWordOutlivesAKillRightAfterIt) {
    test::scoped_tempdir dir;
    test::write_file("pager.bin", std::vector<std::uint8_t>(128, 0x00));
    for (int k : {0, 31, 63}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            pager_file f("pager.bin");
            eeprom_93c46::image w{};
            std::string error;
            if (!f.store(w, error)) ::_exit(1);
            w[static_cast<std::size_t>(k)] = 0xBEEF;
            if (!f.store(w, error)) ::_exit(1);
            ::kill(::getpid(), SIGKILL);
            ::_exit(2);
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(st)) << "status " << st;
        std::vector<std::uint8_t> want(128, 0x00);
        want[2 * std::size_t(k)] = 0xBE;
        want[2 * std::size_t(k) + 1] = 0xEF;
        EXPECT_EQ(test::read_file("pager.bin"), want) << "word " << k;
        test::write_file("pager.bin", std::vector<std::uint8_t>(128, 0x00));
    }
}

TEST(PagerFile, SaveIntoAMissingFolderFailsWithAMessage) {
    test::scoped_tempdir dir;
    std::string error;
    EXPECT_FALSE(save_pager_image("gone/pager.bin", eeprom_93c46::blank(), error));
    EXPECT_NE(error.find("gone/pager.bin"), std::string::npos) << error;
}

}  // namespace
}  // namespace pagerid
