// The built program's command line as a GNU program's: both value forms,
// abbreviations, -- and plain arguments, -h and -V, and -C for the folder the
// run works in.
#include <gtest/gtest.h>
#include <sys/resource.h>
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
        {"--phase-us without the fast link", {"--video=headless", "--writer=sim", "--phase-us=10", "--keys=ESC Y"},
         2, "", "--phase-us sets the fast link's clock phase: it needs --link=fast"},
        {"--phase-us with the fast link", {"--video=headless", "--writer=sim", "--phase-us=10", "--link=fast",
         "--keys=ESC Y"}, 0, "", ""},
        {"an empty --log", {"--video=headless", "--writer=sim", "--log=", "--keys=ESC Y"}, 2, "",
         "--log takes a file name"},
        {"an empty --trace", {"--video=headless", "--writer=sim", "--trace=", "--keys=ESC Y"}, 2, "",
         "--trace takes a file name"},
        {"an empty --screenshot", {"--video=headless", "--writer=sim", "--screenshot=", "--keys=ESC Y"}, 2, "",
         "--screenshot takes a file name"},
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
// too big is a bad command line, and so is a log or trace that is no regular
// file or cannot be made (they are opened at start); a log, trace or
// screenshot that cannot be written (a full disk: here a file-size limit) is
// said once and the run, ended in order, ends with 1, as does a screenshot
// that is no regular file (it is written at the end).
TEST(CommandLine, TestOptionsThatCannotWorkFailClearly) {
    bench_dir b;
    fs::create_directory(b.dir.path() / "folder");
    test::write_file(b.dir.path() / "big.keys", std::string((1 << 20) + 1, ' '));
    ASSERT_EQ(::mkfifo((b.dir.path() / "fifo").c_str(), 0666), 0);
    struct row {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* says;
        bool full_disk;
    };
    const row rows[] = {
        {"keys from a device", {"--keys-file=/dev/zero"}, 2, "key script", false},
        {"keys from a folder", {"--keys-file=folder"}, 2, "key script", false},
        {"keys over 1 MiB", {"--keys-file=big.keys"}, 2, "key script", false},
        {"a log on a device", {"--log=/dev/full", "--keys=ESC Y"}, 2, "log file /dev/full: it is a device", false},
        {"a log on a FIFO", {"--log=fifo", "--keys=ESC Y"}, 2, "log file fifo: it is a named pipe", false},
        {"a log in a folder", {"--log=folder", "--keys=ESC Y"}, 2, "log file folder: it is a folder", false},
        {"a log nowhere", {"--log=folder/missing/l.txt", "--keys=ESC Y"}, 2, "log file folder/missing/l.txt", false},
        {"a trace on a device", {"--trace=/dev/full", "--keys=ESC Y"}, 2, "trace file /dev/full: it is a device",
         false},
        {"a trace on a FIFO", {"--trace=fifo", "--keys=ESC Y"}, 2, "trace file fifo: it is a named pipe", false},
        {"a log on a full disk", {"--log=l.txt", "--keys=ESC Y"}, 1, "log file l.txt", true},
        {"a trace on a full disk", {"--trace=t.txt", "--keys=ESC Y"}, 1, "trace file t.txt", true},
        {"a screenshot on a full disk", {"--screenshot=s.png", "--keys=ESC Y"}, 1, "screenshot not written", true},
        {"a screenshot nowhere", {"--screenshot=folder/missing/s.png", "--keys=ESC Y"}, 1, "screenshot", false},
        {"a screenshot on a device", {"--screenshot=/dev/full", "--keys=ESC Y"}, 1, "it is a device", false},
        {"a screenshot in a folder", {"--screenshot=folder", "--keys=ESC Y"}, 1, "it is a folder", false},
    };
    for (const auto& rw : rows) {
        std::vector<std::string> args = {"--video=headless", "--writer=sim:pager.bin", "--journal=none"};
        args.insert(args.end(), rw.args.begin(), rw.args.end());
        const auto r = test::run_pagerid(b.dir.path(), args, {}, [&] {
            if (!rw.full_disk) return;
            // Room for the pager file only (128 bytes).
            const rlimit lim{512, 512};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        });
        EXPECT_EQ(r.status, rw.status) << rw.what << ": " << r.err;
        const auto said = r.err.find(rw.says);
        EXPECT_NE(said, std::string::npos) << rw.what << ": " << r.err;
        EXPECT_EQ(r.err.find("pagerid: "), r.err.rfind("pagerid: ")) << rw.what << ": said once: " << r.err;
    }
    EXPECT_EQ(fs::status(b.dir.path() / "fifo").type(), fs::file_type::fifo) << "left as it was";
}
