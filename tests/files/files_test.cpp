#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "hostile_files.hpp"
#include "files/files.hpp"
#include "support/rig.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

TEST(FileStore, DataFilesAreFilesNotPipesOrDevices) {
    test::scoped_tempdir dir;
    test::write_file("plain.txt", std::string("abc"));
    ASSERT_EQ(::mkfifo("pipe.txt", 0644), 0);
    fs::create_symlink("/dev/zero", "endless.txt");
    file_store files;
    EXPECT_TRUE(files.open("plain.txt", "rb"));
    EXPECT_FALSE(files.open("pipe.txt", "rb")) << "opening a pipe would block until a writer comes";
    EXPECT_FALSE(files.open("endless.txt", "rb"));
    EXPECT_FALSE(files.open("missing.txt", "rb"));
}

TEST(FileStore, ReadOnlyFilesAreAlsoLookedForInTheFallbackFolders) {
    test::scoped_tempdir dir;
    fs::create_directory("share");
    test::write_file("share/hzk16", std::string(32, 'x'));
    file_store files({"nowhere", "share"});
    auto f = files.open("hzk16", "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fgetc(f.get()), 'x');
    EXPECT_FALSE(files.open("hzk16", "r+b")) << "only reads fall back";
}

// Every way of opening a file for reading refuses what is not a regular
// file, at once (a pipe with no writer would otherwise wait for ever), and
// leaves it as it was.
class ReadGuard : public ::testing::TestWithParam<test::hostile_case> {};

TEST_P(ReadGuard, RefusesAtOnceWhatIsNotARegularFile) {
    test::scoped_tempdir dir;
    const int keep = test::make_hostile(GetParam().kind, "data");
    if (keep == -2) GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    const auto before = test::folder_state();
    const bool folder = GetParam().kind == test::hostile::folder;

    file_error err;
    EXPECT_FALSE(open_regular_file("data", &err));
    EXPECT_FALSE(err.text.empty());
    if (folder) {
        EXPECT_EQ(err.code, EISDIR);
    }
    EXPECT_EQ(err.missing(), GetParam().kind == test::hostile::dangling_link) << err.text;

    EXPECT_FALSE(open_regular_stream("data", "rb"));
    file_store files;
    EXPECT_FALSE(files.open("data", "rb"));
    EXPECT_FALSE(files.open("data", "r"));
    std::string text;
    EXPECT_FALSE(read_whole_file("data", 1 << 20, text, err));
    std::vector<std::uint8_t> head;
    EXPECT_FALSE(read_file_head("data", 128, head, err));

    EXPECT_EQ(test::folder_state(), before);
    if (keep >= 0) ::close(keep);
}

INSTANTIATE_TEST_SUITE_P(kinds, ReadGuard, ::testing::ValuesIn(test::hostile_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ReadGuard, ALinkToAPipeAsStandardInputIsRefusedToo) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const std::string self = "/proc/self/fd/" + std::to_string(p[0]);
    file_error err;
    EXPECT_FALSE(open_regular_file(self, &err));
    EXPECT_EQ(err.code, ENXIO) << err.text;
    ::close(p[0]);
    ::close(p[1]);
}

// The descriptor stays non-blocking: a regular file on disk reads whole all
// the same, and one whose read would wait gives EAGAIN instead.
TEST(ReadGuard, ARegularFileThroughLinksOpensAndReadsWithoutWaiting) {
    test::scoped_tempdir dir;
    test::write_file("real.txt", std::string("hello"));
    fs::create_symlink("real.txt", "one");
    fs::create_symlink("one", "two");
    unique_fd fd = open_regular_file("two");
    ASSERT_TRUE(fd);
    EXPECT_NE(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    char buf[8] = {};
    EXPECT_EQ(::read(fd.get(), buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");

    file_ptr f = open_regular_stream("two", "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fgetc(f.get()), 'h');
    EXPECT_FALSE(open_regular_stream("two", "wb")) << "only reading modes";
}

TEST(ReadGuard, AMissingFileSaysSo) {
    test::scoped_tempdir dir;
    file_error err;
    EXPECT_FALSE(open_regular_file("none", &err));
    EXPECT_TRUE(err.missing());
    std::string text;
    EXPECT_FALSE(read_whole_file("none", 10, text, err));
    EXPECT_TRUE(err.missing());
}

TEST(ReadWholeFile, TakesUpToTheCapAndRefusesOneByteMore) {
    test::scoped_tempdir dir;
    struct row {
        std::size_t size, cap;
        bool ok;
    };
    const row rows[] = {{0, 0, true},         {0, 10, true},         {10, 10, true},      {11, 10, false},
                        {4095, 4096, true},   {4097, 4096, false},   {5000, 1 << 20, true},
                        {(1 << 20) + 1, 1 << 20, false}, {1 << 20, 1 << 20, true}};
    for (const auto& r : rows) {
        std::string content(r.size, 'x');
        for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
        test::write_file("f", content);
        std::string got = "untouched";
        file_error err;
        EXPECT_EQ(read_whole_file("f", r.cap, got, err), r.ok) << r.size << " of " << r.cap;
        if (r.ok) {
            EXPECT_EQ(got, content);
        } else {
            EXPECT_EQ(err.code, EFBIG);
            EXPECT_EQ(got, "untouched");
        }
    }
}

TEST(ReadWholeFile, AFileThatSaysItIsEmptyIsReadAllTheSame) {
    // Files under /proc give size 0 but have content.
    std::string got;
    file_error err;
    ASSERT_TRUE(read_whole_file("/proc/self/status", 1 << 20, got, err)) << err.text;
    EXPECT_NE(got.find("Pid:"), std::string::npos);
}

TEST(ReadFileHead, GivesTheFirstBytesOrAllOfAShortFile) {
    test::scoped_tempdir dir;
    test::write_file("f", std::string("0123456789"));
    std::vector<std::uint8_t> got;
    file_error err;
    ASSERT_TRUE(read_file_head("f", 4, got, err));
    EXPECT_EQ(got, (std::vector<std::uint8_t>{'0', '1', '2', '3'}));
    ASSERT_TRUE(read_file_head("f", 100, got, err));
    EXPECT_EQ(got.size(), 10u);
}

TEST(FileStore, AFolderInTheWorkingFolderFallsBackAsAFailedOpenDoes) {
    test::scoped_tempdir dir;
    fs::create_directory("hzk16");
    fs::create_directory("share");
    file_store none;
    EXPECT_FALSE(none.open("hzk16", "rb")) << "a folder is no font";
    test::write_file("share/hzk16", std::string(32, 'y'));
    file_store files({"share"});
    auto f = files.open("hzk16", "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(std::fgetc(f.get()), 'y');
}

// What the run writes on request (a log, a trace, a screenshot): only a
// regular file, or a name where one can be made; the rest is refused at once
// and left as it was.
class WriteGuard : public ::testing::TestWithParam<test::hostile_case> {};

TEST_P(WriteGuard, RefusesAtOnceWhatIsNotARegularFile) {
    test::scoped_tempdir dir;
    const int keep = test::make_hostile(GetParam().kind, "data");
    if (keep == -2) GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    if (GetParam().kind == test::hostile::dangling_link) {
        // A link to a name not there yet makes the file, as any writer does.
        unique_fd fd = open_output_file("data");
        ASSERT_TRUE(fd);
        EXPECT_TRUE(fs::is_regular_file("nothing-here"));
        return;
    }
    const auto before = test::folder_state();
    file_error err;
    EXPECT_FALSE(open_output_file("data", &err));
    EXPECT_NE(err.text.find("not a file"), std::string::npos) << err.text;
    EXPECT_FALSE(open_output_stream("data", "w"));
    EXPECT_EQ(test::folder_state(), before);
    if (keep >= 0) ::close(keep);
}

INSTANTIATE_TEST_SUITE_P(kinds, WriteGuard, ::testing::ValuesIn(test::hostile_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(WriteGuard, AFifoSomeoneReadsIsRefusedAndGetsNothing) {
    test::scoped_tempdir dir;
    ASSERT_EQ(::mkfifo("fifo", 0666), 0);
    const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    file_error err;
    EXPECT_FALSE(open_output_file("fifo", &err));
    EXPECT_EQ(err.code, ENXIO) << err.text;
    char b;
    EXPECT_EQ(::read(reader, &b, 1), 0) << "no writer ever opened it";
    ::close(reader);
}

TEST(WriteGuard, AFileIsMadeOrEmptiedThroughLinks) {
    test::scoped_tempdir dir;
    test::write_file("old.txt", std::string("old contents"));
    fs::create_symlink("old.txt", "link");
    {
        file_ptr f = open_output_stream("link", "w");
        ASSERT_TRUE(f);
        std::fputs("new", f.get());
    }
    EXPECT_EQ(test::read_file("old.txt"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_TRUE(fs::is_symlink("link"));
    {
        file_ptr f = open_output_stream("made.txt", "wb");
        ASSERT_TRUE(f);
    }
    EXPECT_TRUE(fs::is_regular_file("made.txt"));
    file_error err;
    EXPECT_FALSE(open_output_file("no-folder/x.txt", &err));
    EXPECT_TRUE(err.missing());
    EXPECT_FALSE(open_output_stream("made.txt", "rb")) << "only writing modes";
}
