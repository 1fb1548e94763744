#include "files/save_file.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hostile_files.hpp"
#include "support/rig.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
constexpr int cannot_drop = 200;

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

struct stat stat_of(const char* path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path, &st), 0) << path;
    return st;
}

// Runs fn in a child process and gives its exit status (128 + the signal
// when one ended it).
int in_child(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// The same with the rights of nobody, where root would pass every check.
int as_nobody(const std::function<int()>& fn) {
    return in_child([&] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0))
            return cannot_drop;
        return fn();
    });
}

// The child's answer: 0 saved, else the error's code.
int save_status(const char* path, std::string_view content) {
    file_error err;
    const auto b = bytes_of(content);
    if (save_file(path, b, err)) return 0;
    return err.code > 0 && err.code < 128 ? err.code : 127;
}

}  // namespace

class SaveRefuses : public ::testing::TestWithParam<test::hostile_case> {};

TEST_P(SaveRefuses, WhatIsNotARegularFileAndTouchesNothing) {
    test::scoped_tempdir dir;
    const int keep = test::make_hostile(GetParam().kind, "foreign.set");
    if (keep == -2) GTEST_SKIP() << "cannot make " << GetParam().name << " here";
    const auto before = test::folder_state();
    file_error err;
    EXPECT_FALSE(save_file("foreign.set", bytes_of("new settings"), err));
    EXPECT_FALSE(err.text.empty());
    EXPECT_NE(err.code, 0);
    EXPECT_EQ(test::folder_state(), before) << "nothing made, replaced or removed";
    if (keep >= 0) ::close(keep);
}

INSTANTIATE_TEST_SUITE_P(kinds, SaveRefuses, ::testing::ValuesIn(test::hostile_cases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(SaveFile, ANewFileGetsTheModeACreateGivesAndNothingElseIsLeft) {
    test::scoped_tempdir dir;
    for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        fs::remove("new.set");
        const mode_t old = ::umask(mask);
        file_error err;
        const bool ok = save_file("new.set", bytes_of("abc"), err);
        ::umask(old);
        ASSERT_TRUE(ok) << err.text;
        EXPECT_EQ(test::read_file("new.set"), bytes_of("abc"));
        EXPECT_EQ(stat_of("new.set").st_mode & 07777, 0666 & ~mask) << std::oct << mask;
        EXPECT_EQ(test::folder_names(), std::vector<std::string>{"new.set"});
    }
}

TEST(SaveFile, ReplacesAFileWholeKeepingItsMode) {
    test::scoped_tempdir dir;
    for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0444}, mode_t{0755}}) {
        SCOPED_TRACE(mode);
        test::write_file("foreign.set", std::string(5000, 'o'));
        ASSERT_EQ(::chmod("foreign.set", mode), 0);
        // A reader that has the old file open goes on seeing all of it.
        const int old_fd = ::open("foreign.set", O_RDONLY);
        ASSERT_GE(old_fd, 0);
        file_error err;
        ASSERT_TRUE(save_file("foreign.set", bytes_of("short"), err)) << err.text;
        EXPECT_EQ(test::read_file("foreign.set"), bytes_of("short"));
        EXPECT_EQ(stat_of("foreign.set").st_mode & 07777, mode);
        EXPECT_EQ(stat_of("foreign.set").st_nlink, 1u);
        std::string seen(6000, '\0');
        EXPECT_EQ(::pread(old_fd, seen.data(), seen.size(), 0), 5000);
        EXPECT_EQ(seen.substr(0, 5000), std::string(5000, 'o'));
        ::close(old_fd);
        EXPECT_EQ(test::folder_names(), std::vector<std::string>{"foreign.set"});
    }
}

TEST(SaveFile, KeepsTheOwnerAndGroupWhereItMay) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
    test::scoped_tempdir dir;
    test::write_file("foreign.set", std::string("old"));
    ASSERT_EQ(::chown("foreign.set", 1234, 5678), 0);
    file_error err;
    ASSERT_TRUE(save_file("foreign.set", bytes_of("new"), err)) << err.text;
    EXPECT_EQ(stat_of("foreign.set").st_uid, 1234u);
    EXPECT_EQ(stat_of("foreign.set").st_gid, 5678u);
    EXPECT_EQ(test::read_file("foreign.set"), bytes_of("new"));
}

TEST(SaveFile, AFileWithOtherNamesIsWrittenInPlaceForAllOfThem) {
    test::scoped_tempdir dir;
    test::write_file("foreign.set", std::string(3000, 'o'));
    ASSERT_EQ(::chmod("foreign.set", 0600), 0);
    ASSERT_EQ(::link("foreign.set", "backup.set"), 0);
    const ino_t ino = stat_of("foreign.set").st_ino;
    for (std::string_view content : {"shorter than before", "", "a bit longer again"}) {
        file_error err;
        ASSERT_TRUE(save_file("foreign.set", bytes_of(content), err)) << err.text;
        EXPECT_EQ(test::read_file("foreign.set"), bytes_of(content));
        EXPECT_EQ(test::read_file("backup.set"), bytes_of(content)) << "the other name sees it";
        EXPECT_EQ(stat_of("foreign.set").st_ino, ino);
        EXPECT_EQ(stat_of("foreign.set").st_nlink, 2u);
        EXPECT_EQ(stat_of("foreign.set").st_mode & 07777, 0600u);
    }
    EXPECT_EQ(test::folder_names(), (std::vector<std::string>{"backup.set", "foreign.set"}));
}

TEST(SaveFile, FollowsLinksAndKeepsThem) {
    test::scoped_tempdir dir;
    fs::create_directory("elsewhere");
    test::write_file("elsewhere/real.set", std::string("old"));
    ASSERT_EQ(::chmod("elsewhere/real.set", 0600), 0);
    fs::create_symlink("elsewhere/real.set", "middle");
    fs::create_symlink("middle", "foreign.set");
    file_error err;
    ASSERT_TRUE(save_file("foreign.set", bytes_of("new"), err)) << err.text;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status("foreign.set")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status("middle")));
    EXPECT_EQ(test::read_file("elsewhere/real.set"), bytes_of("new"));
    EXPECT_EQ(stat_of("elsewhere/real.set").st_mode & 07777, 0600u);
    EXPECT_EQ(test::folder_names("elsewhere"), std::vector<std::string>{"real.set"});
    EXPECT_EQ(test::folder_names(), (std::vector<std::string>{"elsewhere", "foreign.set", "middle"}));
}

TEST(SaveFile, FailsWhereACreateWould) {
    test::scoped_tempdir dir;
    struct row {
        const char* path;
        int code;
    };
    fs::create_directory("sub");
    const row rows[] = {{"gone/foreign.set", ENOENT}, {"sub/", EISDIR}, {"", ENOENT}};
    for (const auto& r : rows) {
        file_error err;
        EXPECT_FALSE(save_file(r.path, bytes_of("x"), err)) << r.path;
        EXPECT_EQ(err.code, r.code) << r.path << ": " << err.text;
    }
    EXPECT_EQ(test::folder_names(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(test::folder_names("sub").empty());
}

// Folders and files an unprivileged user may or may not write, saved as
// nobody. The file belongs to root throughout.
TEST(SaveFile, UnprivilegedInFoldersItMayNotWrite) {
    struct row {
        const char* what;
        unsigned folder_mode;
        int file_mode;  // -1: no file yet
        bool saved;
        bool same_inode;  // written in place
    };
    const row rows[] = {
        {"read-only folder, writable file", 0555, 0666, true, true},
        {"read-only folder, read-only file", 0555, 0644, false, true},
        {"read-only folder, no file", 0555, -1, false, false},
        {"sticky folder, someone else's writable file", 01777, 0666, true, true},
        {"writable folder, writable file", 0777, 0666, true, false},
        {"writable folder, read-only file", 0777, 0644, false, true},
        {"writable folder, no file", 0777, -1, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        test::scoped_tempdir dir;
        fs::permissions(dir.path(), fs::perms(0755));
        fs::create_directory("d");
        const std::string old(700, 'o');
        if (r.file_mode >= 0) {
            test::write_file("d/f", old);
            ASSERT_EQ(::chmod("d/f", static_cast<mode_t>(r.file_mode)), 0);
        }
        ASSERT_EQ(::chmod("d", r.folder_mode), 0);
        const ino_t ino = r.file_mode >= 0 ? stat_of("d/f").st_ino : 0;
        const std::string target = (dir.path() / "d/f").string();

        const int st = as_nobody([&] { return save_status(target.c_str(), "new content"); });
        if (st == cannot_drop) GTEST_SKIP() << "cannot take the rights of nobody here";
        EXPECT_EQ(st == 0, r.saved) << "status " << st;
        if (!r.saved) {
            EXPECT_EQ(st, EACCES);
        }

        ::chmod("d", 0755);
        if (r.saved) {
            EXPECT_EQ(test::read_file("d/f"), bytes_of("new content"));
        } else if (r.file_mode >= 0) {
            EXPECT_EQ(test::read_file("d/f"), bytes_of(old));
        }
        if (r.file_mode >= 0) {
            EXPECT_EQ(stat_of("d/f").st_ino == ino, r.same_inode);
            EXPECT_EQ(stat_of("d/f").st_mode & 07777, static_cast<unsigned>(r.file_mode));
        }
        const bool exists = r.file_mode >= 0 || r.saved;
        EXPECT_EQ(test::folder_names("d"), exists ? std::vector<std::string>{"f"} : std::vector<std::string>{});
    }
}

TEST(SaveFile, AFileSizeLimitMakesAFailedSaveAndKeepsTheOldFile) {
    test::scoped_tempdir dir;
    const std::string old(1000, 'o');
    test::write_file("single.set", old);
    test::write_file("linked.set", old);
    ASSERT_EQ(::link("linked.set", "other.set"), 0);
    const std::string big(8192, 'n');
    const int st = in_child([&] {
        ignore_file_size_signal();
        rlimit lim{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 100;
        int bits = 0;
        if (save_status("single.set", big) == EFBIG) bits |= 1;
        if (save_status("linked.set", big) == EFBIG) bits |= 2;
        if (save_status("new.set", big) == EFBIG) bits |= 4;
        if (save_status("small.set", "under the limit") == 0) bits |= 8;
        return bits;
    });
    EXPECT_EQ(st, 15) << "each big save fails with EFBIG, the small one works, no SIGXFSZ";
    EXPECT_EQ(test::read_file("single.set"), bytes_of(old));
    EXPECT_EQ(test::read_file("linked.set"), bytes_of(old));
    EXPECT_EQ(test::folder_names(), (std::vector<std::string>{"linked.set", "other.set", "single.set", "small.set"}));
}

TEST(SaveFile, IgnoringTheSizeSignalTurnsAWritePastTheLimitIntoAnError) {
    test::scoped_tempdir dir;
    for (bool ignored : {false, true}) {
        const int st = in_child([&] {
            if (ignored) ignore_file_size_signal();
            rlimit lim{10, 10};
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 100;
            const int fd = ::open("f", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const std::string s(100, 'x');
            const ssize_t n = ::write(fd, s.data(), s.size());  // 10 of them
            const ssize_t m = ::write(fd, s.data(), s.size());
            return n == 10 && m < 0 && errno == EFBIG ? 0 : 101;
        });
        EXPECT_EQ(st, ignored ? 0 : 128 + SIGXFSZ);
    }
}

TEST(SaveFile, RemovesWhatDeadSavesLeftAndNothingElse) {
    test::scoped_tempdir dir;
    const std::string prefix = save_temp_prefix;
    test::write_file("foreign.set", std::string("old"));
    test::write_file(prefix + "0123456789abcdef", std::string("left by a killed save"));
    test::write_file(prefix + "live", std::string("a save still running"));
    ASSERT_EQ(::mkfifo((prefix + "fifo").c_str(), 0600), 0);
    test::write_file("notes.txt", std::string("the user's"));
    // A save running in another process holds the lock on its file.
    const int live = ::open((prefix + "live").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        char c;
        ::close(p[1]);
        // Keeps the inherited lock until told.
        if (::read(p[0], &c, 1) < 0) ::_exit(1);
        ::_exit(0);
    }
    ::close(p[0]);
    ::close(live);

    file_error err;
    ASSERT_TRUE(save_file("foreign.set", bytes_of("new"), err)) << err.text;
    EXPECT_EQ(test::folder_names(),
              (std::vector<std::string>{prefix + "fifo", prefix + "live", "foreign.set", "notes.txt"}));
    ::close(p[1]);
    ::waitpid(holder, nullptr, 0);
    // The folder has been looked into in this run: a leftover that appears
    // now, or whose save died since, waits for the next run.
    test::write_file(prefix + "fedcba9876543210", std::string("left after the first look"));
    ASSERT_TRUE(save_file("foreign.set", bytes_of("newer"), err)) << err.text;
    EXPECT_EQ(test::folder_names(), (std::vector<std::string>{prefix + "fedcba9876543210", prefix + "fifo",
                                                              prefix + "live", "foreign.set", "notes.txt"}));
    const int st = in_child([] {
        file_error e;
        return save_file("foreign.set", bytes_of("newest"), e) ? 0 : 1;
    });
    ASSERT_EQ(st, 0);
    EXPECT_EQ(test::folder_names(), (std::vector<std::string>{prefix + "fifo", "foreign.set", "notes.txt"}));
    EXPECT_EQ(test::read_file("foreign.set"), bytes_of("newest"));
}

// A folder removed during the run often leaves its inode number to the next
// one made; that one has not been looked into, and its leftovers go.
TEST(SaveFile, AFolderMadeAnewWhereOneWasRemovedIsLookedIntoAgain) {
    test::scoped_tempdir dir;
    const std::string prefix = save_temp_prefix;
    file_error err;
    struct stat first {};
    ASSERT_EQ(::mkdir("d", 0700), 0);
    ASSERT_EQ(::stat("d", &first), 0);
    ASSERT_TRUE(save_file("d/foreign.set", bytes_of("one"), err)) << err.text;
    // Made anew until the new folder has the old one's inode.
    bool reused = false;
    for (int attempt = 0; attempt < 50 && !reused; ++attempt) {
        std::filesystem::remove_all("d");
        ASSERT_EQ(::mkdir("d", 0700), 0);
        struct stat now {};
        ASSERT_EQ(::stat("d", &now), 0);
        reused = now.st_dev == first.st_dev && now.st_ino == first.st_ino;
        if (!reused) {
            // Another inode: this folder's first save looks into it as well.
            test::write_file("d/" + prefix + "0123456789abcdef", std::string("left"));
            ASSERT_TRUE(save_file("d/foreign.set", bytes_of("two"), err)) << err.text;
            ASSERT_EQ(test::folder_names("d"), std::vector<std::string>{"foreign.set"});
            first = now;
        }
    }
    if (!reused) GTEST_SKIP() << "this file system gave no folder the inode of one removed";
    test::write_file("d/" + prefix + "0123456789abcdef", std::string("left by a killed save"));
    ASSERT_TRUE(save_file("d/foreign.set", bytes_of("three"), err)) << err.text;
    EXPECT_EQ(test::folder_names("d"), std::vector<std::string>{"foreign.set"});
}

TEST(SaveFile, EachFolderIsLookedIntoOnceARun) {
    test::scoped_tempdir dir;
    const std::string prefix = save_temp_prefix;
    fs::create_directory("a");
    fs::create_directory("b");
    file_error err;
    ASSERT_TRUE(save_file("a/x.set", bytes_of("1"), err)) << err.text;
    test::write_file("a/" + prefix + "0000000000000001", std::string("left"));
    test::write_file("b/" + prefix + "0000000000000002", std::string("left"));
    ASSERT_TRUE(save_file("a/x.set", bytes_of("2"), err)) << err.text;
    ASSERT_TRUE(save_file("b/y.set", bytes_of("3"), err)) << err.text;
    EXPECT_TRUE(fs::exists("a/" + prefix + "0000000000000001")) << "a was looked into before";
    EXPECT_FALSE(fs::exists("b/" + prefix + "0000000000000002")) << "the first save into b looks";

    // Tidying at start-up is that first look.
    fs::create_directory("c");
    test::write_file("c/" + prefix + "0000000000000003", std::string("left"));
    tidy_folder_of("c/z.set");
    EXPECT_FALSE(fs::exists("c/" + prefix + "0000000000000003"));
    test::write_file("c/" + prefix + "0000000000000004", std::string("left"));
    ASSERT_TRUE(save_file("c/z.set", bytes_of("4"), err)) << err.text;
    EXPECT_TRUE(fs::exists("c/" + prefix + "0000000000000004")) << "c was looked into at start-up";
}

namespace {

// Version k of a file: its number first, lengths differing, so a mix of two
// versions or a cut one shows.
std::vector<std::uint8_t> version(std::uint32_t k) {
    std::vector<std::uint8_t> b(3000 + (k % 5) * 1500);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(k * 131 + i * 7);
    std::memcpy(b.data(), &k, sizeof k);
    return b;
}

bool one_whole_version(const std::vector<std::uint8_t>& b) {
    if (b.size() < 4) return false;
    std::uint32_t k;
    std::memcpy(&k, b.data(), sizeof k);
    return b == version(k);
}

}  // namespace

TEST(SaveFile, ASaveKilledAtAnyMomentLeavesOneWholeVersionAndNoTemporaryFile) {
    test::scoped_tempdir dir;
    file_error err;
    ASSERT_TRUE(save_file("foreign.set", version(0), err)) << err.text;
    std::mt19937 rng(4242);
    int leftovers = 0;
    for (int round = 0; round < 200; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (std::uint32_t k = 1;; ++k) {
                file_error e;
                if (!save_file("foreign.set", version(k + 1000u * static_cast<std::uint32_t>(round)), e))
                    ::_exit(1);
            }
        }
        ::usleep(static_cast<useconds_t>(rng() % 4000));
        ::kill(pid, SIGKILL);
        int st = 0;
        ::waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st)) << "the saving child failed on its own, status " << st;
        ASSERT_TRUE(one_whole_version(test::read_file("foreign.set"))) << "round " << round;
        for (const auto& n : test::folder_names()) {
            if (n == "foreign.set") continue;
            ASSERT_EQ(n.rfind(save_temp_prefix, 0), 0u) << "an unknown file " << n;
            ++leftovers;
        }
    }
    RecordProperty("names_left_by_kills", leftovers);
    // The next run's first save clears whatever a kill left.
    ASSERT_EQ(in_child([] {
                  file_error e;
                  return save_file("foreign.set", version(7), e) ? 0 : 1;
              }),
              0);
    EXPECT_EQ(test::read_file("foreign.set"), version(7));
    EXPECT_EQ(test::folder_names(), std::vector<std::string>{"foreign.set"});
}

TEST(SaveFile, WithoutTheFilePermissionRuleAReadOnlyFileIsReplacedWhereTheFolderAllows) {
    struct row {
        const char* what;
        unsigned folder_mode, file_mode;
        bool saved;
    };
    const row rows[] = {{"writable folder, read-only file", 0777, 0644, true},
                        {"read-only folder, read-only file", 0555, 0644, false},
                        {"read-only folder, writable file", 0555, 0666, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        test::scoped_tempdir dir;
        fs::permissions(dir.path(), fs::perms(0755));
        fs::create_directory("d");
        test::write_file("d/f", std::string("old"));
        ASSERT_EQ(::chmod("d/f", r.file_mode), 0);
        ASSERT_EQ(::chmod("d", r.folder_mode), 0);
        const std::string target = (dir.path() / "d/f").string();
        const int st = as_nobody([&] {
            save_options opt;
            opt.need_file_permission = false;
            opt.sync = false;
            file_error err;
            return save_file(target, bytes_of("new"), err, opt) ? 0 : 1;
        });
        if (st == cannot_drop) GTEST_SKIP() << "cannot take the rights of nobody here";
        EXPECT_EQ(st == 0, r.saved) << st;
        EXPECT_EQ(test::read_file("d/f"), bytes_of(r.saved ? "new" : "old"));
        EXPECT_EQ(stat_of("d/f").st_mode & 07777, r.file_mode);
        ::chmod("d", 0755);
        EXPECT_EQ(test::folder_names("d"), std::vector<std::string>{"f"});
    }
}
