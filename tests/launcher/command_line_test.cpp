// The built program's command line as a GNU program's: both value forms,
// abbreviations, -- and plain arguments, -h and -V, and -C for the folder the
// run works in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

struct bench_dir {
    bench_dir() { test::write_file(dir.path() / "hzk16", std::string(32, '\0')); }
    test::run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return test::run_pagerid(dir.path(), args, env);
    }
    test::scoped_tempdir dir;
};

}  // namespace

TEST(CommandLine, GnuFormsTable) {
    bench_dir b;
    struct row {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* out;  // in standard output, or ""
        const char* err;  // in standard error, or ""
    };
    const row rows[] = {
        {"--opt=X", {"--video=headless", "--writer=sim", "--keys=ESC Y"}, 0, "", ""},
        {"--opt X", {"--video", "headless", "--writer", "sim", "--keys", "ESC Y"}, 0, "", ""},
        {"an unambiguous abbreviation", {"--vid=headless", "--wri", "sim", "--keys=ESC Y"}, 0, "", ""},
        {"an ambiguous one", {"--video=headless", "--k=F2"}, 2, "", "ambiguous"},
        {"-- ends the options", {"--video=headless", "--", "--writer=sim"}, 2, "",
         "unexpected argument '--writer=sim'"},
        {"a plain argument", {"--video=headless", "pager.bin"}, 2, "", "unexpected argument 'pager.bin'"},
        {"a missing value", {"--video=headless", "--writer"}, 2, "", "needs a value"},
        {"-h", {"-h"}, 0, "Usage: pagerid", ""},
        {"-V", {"-V"}, 0, "GPL-2.0-or-later", ""},
        {"--version", {"--version"}, 0, "pagerid 1.", ""},
        {"an unknown short option", {"-x"}, 2, "", "unknown option '-x'"},
    };
    for (const auto& rw : rows) {
        const auto r = b.run(rw.args);
        EXPECT_EQ(r.status, rw.status) << rw.what << ": " << r.err;
        EXPECT_NE(r.out.find(rw.out), std::string::npos) << rw.what << ": " << r.out;
        EXPECT_NE(r.err.find(rw.err), std::string::npos) << rw.what << ": " << r.err;
        if (rw.status == 2) {
            EXPECT_EQ(r.err.rfind("pagerid: ", 0), 0u) << rw.what << ": " << r.err;
            EXPECT_NE(r.err.find("Try 'pagerid --help'."), std::string::npos) << rw.what;
        }
    }
}

TEST(CommandLine, DirIsMadeIfMissingAndTheRunWorksThere) {
    bench_dir b;
    test::write_file(b.dir.path() / "hzk16", std::string(32, '\0'));
    fs::create_directories(b.dir.path() / "home");
    // -C with a folder that does not exist yet, and ~/ as the desktop entry gives it.
    for (const std::vector<std::string>& dir_args :
         {std::vector<std::string>{"-C", "bench/one"}, std::vector<std::string>{"--dir=~/pagerid"}}) {
        std::vector<std::string> args = dir_args;
        args.insert(args.end(), {"--video=headless", "--writer=sim:pager.bin", "--keys=F3 F6 ESC Y"});
        const auto r = b.run(args, {"HOME=" + (b.dir.path() / "home").string()});
        EXPECT_EQ(r.status, 1) << "the folder has no font file: " << r.out << r.err;
        EXPECT_NE(r.out.find("hanziku.dat file dont open"), std::string::npos);
    }
    EXPECT_TRUE(fs::is_directory(b.dir.path() / "bench/one"));
    EXPECT_TRUE(fs::is_directory(b.dir.path() / "home/pagerid"));

    // With a font file there, the files land in the folder.
    test::write_file(b.dir.path() / "bench/one/hzk16", std::string(32, '\0'));
    const auto r = b.run({"-C", "bench/one", "--video=headless", "--writer=sim:pager.bin", "--keys=F3 F6 ESC Y"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* f : {"foreign.set", "pager.bin", "pagerid-journal.csv"}) {
        EXPECT_TRUE(fs::exists(b.dir.path() / "bench/one" / f)) << f;
        EXPECT_FALSE(fs::exists(b.dir.path() / f)) << f;
    }
}

TEST(CommandLine, DirThatCannotBeAFolderIsAClearError) {
    bench_dir b;
    test::write_file(b.dir.path() / "a_file", std::string("x"));
    struct row {
        const char* what;
        std::string dir;
    };
    const row rows[] = {{"a file", "a_file"},
                        {"below a file", "a_file/sub"},
                        {"a place nobody may write", "/proc/pagerid-test"}};
    for (const auto& rw : rows) {
        const auto r = b.run({"--dir=" + rw.dir, "--video=headless", "--writer=sim", "--keys=ESC Y"});
        EXPECT_EQ(r.status, 2) << rw.what;
        EXPECT_EQ(r.err.rfind("pagerid: ", 0), 0u) << rw.what << ": " << r.err;
        EXPECT_NE(r.err.find(rw.dir), std::string::npos) << rw.what << ": " << r.err;
    }
}

// The options for testing fail clearly: a key file that is no regular file or
// too big is a bad command line; a log, trace or screenshot that cannot be
// written is said once and the run, ended in order, ends with 1.
TEST(CommandLine, TestOptionsThatCannotWorkFailClearly) {
    bench_dir b;
    fs::create_directory(b.dir.path() / "folder");
    test::write_file(b.dir.path() / "big.keys", std::string((1 << 20) + 1, ' '));
    struct row {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const row rows[] = {
        {"keys from a device", {"--keys-file=/dev/zero"}, 2, "key script"},
        {"keys from a folder", {"--keys-file=folder"}, 2, "key script"},
        {"keys over 1 MiB", {"--keys-file=big.keys"}, 2, "key script"},
        {"a log on a full disk", {"--log=/dev/full", "--keys=ESC Y"}, 1, "log file /dev/full"},
        {"a trace on a full disk", {"--trace=/dev/full", "--keys=ESC Y"}, 1, "trace file /dev/full"},
        {"a screenshot nowhere", {"--screenshot=folder/missing/s.png", "--keys=ESC Y"}, 1, "screenshot"},
    };
    for (const auto& rw : rows) {
        std::vector<std::string> args = {"--video=headless", "--writer=sim:pager.bin", "--journal=none"};
        args.insert(args.end(), rw.args.begin(), rw.args.end());
        const auto r = b.run(args);
        EXPECT_EQ(r.status, rw.status) << rw.what << ": " << r.err;
        const auto said = r.err.find(rw.says);
        EXPECT_NE(said, std::string::npos) << rw.what << ": " << r.err;
        EXPECT_EQ(r.err.find("pagerid: "), r.err.rfind("pagerid: ")) << rw.what << ": said once: " << r.err;
    }
}
