// The journal file kept by name: made anew when moved or deleted, links
// refused at the default name and taken once when named on purpose, rows on
// lines of their own, only the user's own regular file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "files/journal_file.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

constexpr const char* header = "h1,h2\r\n";

journal_file opened(const std::string& path, journal_file::naming how = journal_file::naming::by_default) {
    journal_file j;
    std::string err;
    EXPECT_TRUE(j.open(path, err, how)) << err;
    return j;
}

bool append(journal_file& j, const char* row, std::string* why = nullptr) {
    std::string err;
    const bool ok = j.append(header, row, err);
    if (why) *why = err;
    return ok;
}

}  // namespace

TEST(JournalFile, AHeaderOnceThenRows) {
    test::scoped_tempdir dir;
    journal_file j = opened("j.csv");
    EXPECT_EQ(test::slurp("j.csv"), "") << "made, empty, until the first row";
    ASSERT_TRUE(append(j, "r1\r\n"));
    ASSERT_TRUE(append(j, "r2\r\n"));
    EXPECT_EQ(test::slurp("j.csv"), std::string(header) + "r1\r\nr2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat("j.csv", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(JournalFile, ARowStartsOnALineOfItsOwn) {
    test::scoped_tempdir dir;
    const std::pair<std::string, std::string> rows[] = {
        {"old\r\n", "old\r\nrow\r\n"},
        {"old", "old\r\nrow\r\n"},
        {"old\r", "old\r\nrow\r\n"},
        {"old\n", "old\nrow\r\n"},
    };
    for (const auto& [before, after] : rows) {
        test::write_file("j.csv", before);
        journal_file j = opened("j.csv");
        ASSERT_TRUE(append(j, "row\r\n"));
        EXPECT_EQ(test::slurp("j.csv"), after) << testing::PrintToString(before);
    }
}

TEST(JournalFile, MovedOrDeletedItIsMadeAnewAtItsName) {
    test::scoped_tempdir dir;
    journal_file j = opened("j.csv");
    ASSERT_TRUE(append(j, "r1\r\n"));
    fs::rename("j.csv", "moved.csv");
    ASSERT_TRUE(append(j, "r2\r\n"));
    fs::remove("j.csv");
    ASSERT_TRUE(append(j, "r3\r\n"));
    EXPECT_EQ(test::slurp("moved.csv"), std::string(header) + "r1\r\n") << "the moved file is left alone";
    EXPECT_EQ(test::slurp("j.csv"), std::string(header) + "r3\r\n");
}

TEST(JournalFile, ALinkAtTheDefaultNameIsRefusedAndItsTargetUntouched) {
    test::scoped_tempdir dir;
    test::write_file("victim", std::string("precious\n"));
    fs::create_symlink("victim", "j.csv");
    fs::create_symlink("nothing-here", "dangling.csv");
    for (const char* name : {"j.csv", "dangling.csv"}) {
        SCOPED_TRACE(name);
        journal_file j;
        std::string err;
        EXPECT_FALSE(j.open(name, err));
        EXPECT_NE(err.find("a symbolic link, not followed"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists("nothing-here")) << "no file made through a dangling link";

    // Planted between two rows.
    fs::remove("j.csv");
    journal_file j = opened("j.csv");
    ASSERT_TRUE(append(j, "r1\r\n"));
    fs::rename("j.csv", "first.csv");
    fs::create_symlink("victim", "j.csv");
    std::string why;
    EXPECT_FALSE(append(j, "r2\r\n", &why));
    EXPECT_NE(why.find("j.csv: a symbolic link, not followed"), std::string::npos) << why;
    EXPECT_EQ(test::slurp("victim"), "precious\n");
    EXPECT_TRUE(fs::is_symlink("j.csv"));
}

TEST(JournalFile, ALinkNamedOnPurposeIsFollowedOnceAtTheStart) {
    test::scoped_tempdir dir;
    fs::create_directory("usb");
    test::write_file("usb/batch.csv", std::string(header) + "earlier\r\n");
    test::write_file("other.csv", std::string("other\n"));
    fs::create_symlink("usb/batch.csv", "j.csv");
    journal_file j = opened("j.csv", journal_file::naming::on_purpose);
    EXPECT_EQ(fs::path(j.path()), fs::canonical("usb/batch.csv"));
    ASSERT_TRUE(append(j, "r1\r\n"));
    // Pointed elsewhere during the run: the rows stay with the file named
    // at the start.
    fs::remove("j.csv");
    fs::create_symlink("other.csv", "j.csv");
    ASSERT_TRUE(append(j, "r2\r\n"));
    EXPECT_EQ(test::slurp("usb/batch.csv"), std::string(header) + "earlier\r\nr1\r\nr2\r\n");
    EXPECT_EQ(test::slurp("other.csv"), "other\n");

    fs::create_symlink("usb/missing.csv", "dangling.csv");
    journal_file d;
    std::string err;
    EXPECT_FALSE(d.open("dangling.csv", err, journal_file::naming::on_purpose));
    EXPECT_NE(err.find("dangling.csv: a link to nothing"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists("usb/missing.csv"));
}

TEST(JournalFile, OnlyARegularFileOfTheUsersOwn) {
    test::scoped_tempdir dir;
    journal_file j = opened("j.csv");
    ASSERT_TRUE(append(j, "r1\r\n"));
    // A FIFO put at the name: refused at once, not waited on.
    fs::remove("j.csv");
    ASSERT_EQ(::mkfifo("j.csv", 0600), 0);
    std::string why;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(append(j, "r2\r\n", &why));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    fs::remove("j.csv");

    // Another user's file: only root can make one here.
    test::write_file("j.csv", std::string(header));
    if (::chown("j.csv", 4242, 4242) != 0) GTEST_SKIP() << "cannot give a file to another user here";
    EXPECT_FALSE(append(j, "r3\r\n", &why));
    EXPECT_NE(why.find("owned by another user"), std::string::npos) << why;
    EXPECT_EQ(test::slurp("j.csv"), header);
}

// Reading on from where a read ended: the bytes appended since; the whole
// file when it was made anew or cut shorter; nothing while there is none.
TEST(JournalFile, ReadSinceGivesWhatWasAppendedOrTheWholeOfANewFile) {
    test::scoped_tempdir dir;
    journal_file j = opened("j.csv");
    journal_mark mark;
    std::string got, err;
    bool fresh = false;
    ASSERT_TRUE(append(j, "r1\r\n"));
    ASSERT_TRUE(j.read_since(mark, 1 << 20, got, fresh, err)) << err;
    EXPECT_EQ(got, std::string(header) + "r1\r\n");
    EXPECT_TRUE(fresh);
    ASSERT_TRUE(append(j, "r2\r\n"));
    ASSERT_TRUE(j.read_since(mark, 1 << 20, got, fresh, err)) << err;
    EXPECT_EQ(got, "r2\r\n");
    EXPECT_FALSE(fresh);
    ASSERT_TRUE(j.read_since(mark, 1 << 20, got, fresh, err)) << err;
    EXPECT_EQ(got, "");
    EXPECT_FALSE(fresh);

    test::write_file("j.csv", "h\r\n");  // cut shorter in place
    ASSERT_TRUE(j.read_since(mark, 1 << 20, got, fresh, err)) << err;
    EXPECT_EQ(got, "h\r\n");
    EXPECT_TRUE(fresh);

    fs::rename("j.csv", "away.csv");
    ASSERT_TRUE(j.read_since(mark, 1 << 20, got, fresh, err)) << err;
    EXPECT_EQ(got, "");
    EXPECT_TRUE(fresh);
    ASSERT_TRUE(append(j, "r3\r\n"));  // made anew at the name
    ASSERT_TRUE(j.read_since(mark, 1 << 20, got, fresh, err)) << err;
    EXPECT_EQ(got, std::string(header) + "r3\r\n");
    EXPECT_TRUE(fresh);

    ASSERT_TRUE(append(j, "a much longer row\r\n"));
    EXPECT_FALSE(j.read_since(mark, 8, got, fresh, err));
    EXPECT_NE(err.find("j.csv: "), std::string::npos) << err;
}
