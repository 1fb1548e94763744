// The built program where it may not write: F6 in a read-only working folder,
// and the simulated pager kept in a read-only folder.
//
// Root writes into read-only folders all the same (and CI runs as root), so
// the program runs with the rights of nobody: the child drops to
// nobody/nogroup before it enters the folder and starts the program. Each
// case has a writable twin, so that a run that could write all along shows.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;
constexpr int cannot_drop = 123;

// A folder tree the unprivileged program can reach: the test's own folder
// opened up for everyone, a copy of the program in bin/, its output in out/
// (writable by all) and its working folder work/.
struct sandbox {
    sandbox() {
        fs::permissions(dir.path(), fs::perms(0755));
        for (const char* d : {"bin", "out", "work"}) fs::create_directory(dir.path() / d);
        fs::permissions(dir.path() / "bin", fs::perms(0755));
        fs::permissions(dir.path() / "out", fs::perms(0777));
        fs::permissions(dir.path() / "work", fs::perms(0777));
        fs::copy_file(PAGERID_BINARY, program());
        fs::permissions(program(), fs::perms(0755));
        test::write_file(work() / "hzk16", std::string(32, '\0'));
        fs::permissions(work() / "hzk16", fs::perms(0644));
    }
    ~sandbox() {
        // Writable again, so the folder can be removed without root.
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(dir.path(), ec))
            if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms(0755), ec);
    }
    fs::path program() const { return dir.path() / "bin" / "pagerid"; }
    fs::path work() const { return dir.path() / "work"; }
    fs::path out() const { return dir.path() / "out"; }
    std::string log() const { return test::slurp(out() / "l.txt"); }

    // Runs the program in work/; the status is cannot_drop when the rights
    // of nobody could not be taken.
    test::run_result run(std::vector<std::string> args) const {
        args.push_back("--log=" + (out() / "l.txt").string());
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int o = ::open((out() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const int e = ::open((out() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (in < 0 || o < 0 || e < 0) _exit(121);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0))
                _exit(cannot_drop);
            if (chdir(work().c_str()) != 0) _exit(120);
            std::vector<char*> argv;
            std::string bin = program().string();
            argv.push_back(bin.data());
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(bin.c_str(), argv.data());
            _exit(122);
        }
        int st = 0;
        while (waitpid(pid, &st, 0) < 0) {
        }
        test::run_result r;
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        r.out = test::slurp(out() / "stdout");
        r.err = test::slurp(out() / "stderr");
        return r;
    }

    test::scoped_tempdir dir;
};

std::vector<std::uint8_t> pattern(std::size_t n, unsigned mul) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * mul + 3);
    return b;
}

}  // namespace

TEST(ReadOnlyFolder, F6ShowsSaveFailAndKeepsTheOldSettingsFile) {
    // 40 bytes: too short to load, so the form starts from its defaults.
    const auto old = pattern(40, 7);
    struct row {
        const char* what;
        unsigned folder_mode, file_mode;
        bool saved;
    };
    // The program runs as nobody: a file it may write is one open to all.
    // A file it may write is saved as "w" would save it, in a folder it may
    // not write too (in place); one it may not write is kept.
    const row rows[] = {{"writable folder", 0777, 0666, true},
                        {"read-only folder", 0555, 0666, true},
                        {"read-only file in a read-only folder", 0555, 0444, false},
                        {"read-only file in a writable folder", 0777, 0444, false}};
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        sandbox sb;
        test::write_file(sb.work() / "foreign.set", old);
        fs::permissions(sb.work() / "foreign.set", fs::perms(rw.file_mode));
        fs::permissions(sb.work(), fs::perms(rw.folder_mode));

        // Space switches address 1 on, so the new file differs from any old
        // one; the x answers SAVE FAIL, or rings in the loop after a save.
        const auto r = sb.run({"--video=headless", "--writer=sim", "--journal=none", "--keys=SPACE F6 x ESC Y"});
        if (r.status == cannot_drop) GTEST_SKIP() << "cannot take the rights of nobody (65534) here";
        ASSERT_EQ(r.status, 0) << r.err;

        const std::string log = sb.log();
        const bool fail_shown = log.find("text 250 370 14 \"SAVE FAIL  \"\nkey 0x78\n") != std::string::npos;
        EXPECT_EQ(fail_shown, !rw.saved) << log.substr(log.size() > 600 ? log.size() - 600 : 0);
        const auto now = test::read_file(sb.work() / "foreign.set");
        if (rw.saved) {
            EXPECT_GE(now.size(), 256u) << "64 records of 4 bytes";
            EXPECT_NE(now, old);
        } else {
            EXPECT_EQ(now, old) << "the old settings file changed";
        }
        EXPECT_EQ(test::folder_names(sb.work()), (std::vector<std::string>{"foreign.set", "hzk16"})) << "a temp file is left";
    }
}

// A simulated pager whose file cannot keep its words fails the write, as a
// chip that does not keep them would: never WRITE OK on words that are lost.
TEST(ReadOnlyFolder, SimulatedPagerWhoseFileCannotBeSavedFailsTheWrite) {
    // The pager's file: 128 bytes, blank but for a recognisable head.
    auto old = std::vector<std::uint8_t>(128, 0xFF);
    for (std::size_t i = 0; i < 16; ++i) old[i] = std::uint8_t(0x40 + i);
    struct row {
        const char* what;
        unsigned folder_mode;
        bool saved;
    };
    const row rows[] = {{"writable folder", 0777, true}, {"read-only folder", 0555, false}};
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        sandbox sb;
        const fs::path pagers = sb.dir.path() / "pagers";
        fs::create_directory(pagers);
        test::write_file(pagers / "pager.bin", old);
        fs::permissions(pagers / "pager.bin", fs::perms(0644));
        fs::permissions(pagers, fs::perms(rw.folder_mode));

        // F3 writes the form into the pager and reads it back; F2 reads it.
        const auto r = sb.run({"--video=headless", "--writer=sim:" + (pagers / "pager.bin").string(),
                               "--keys=F3 F2 ESC Y"});
        if (r.status == cannot_drop) GTEST_SKIP() << "cannot take the rights of nobody (65534) here";
        ASSERT_EQ(r.status, 0) << r.err;

        const std::string log = sb.log();
        if (rw.saved) {
            EXPECT_NE(log.find("\"WRITE OK !\""), std::string::npos) << "the chip took the write";
            EXPECT_NE(log.find("\"READ OK !\""), std::string::npos) << "and gave it back";
        } else {
            EXPECT_EQ(log.find("\"WRITE OK !\""), std::string::npos) << log;
            EXPECT_NE(log.find("\"WRITE FAIL  \""), std::string::npos) << log;
        }
        const std::string said = "cannot write the pager file " + (pagers / "pager.bin").string();
        std::size_t n = 0;
        for (auto p = r.err.find(said); p != std::string::npos; p = r.err.find(said, p + 1)) ++n;
        EXPECT_EQ(n, rw.saved ? 0u : 1u) << "said once, not for every word: " << r.err;

        const auto now = test::read_file(pagers / "pager.bin");
        if (rw.saved) {
            EXPECT_EQ(now.size(), 128u);
            EXPECT_NE(now, old);
            EXPECT_EQ(now[16], 0x5A) << "word 8, the marker";
        } else {
            EXPECT_EQ(now, old);
        }
        EXPECT_EQ(test::folder_names(pagers), std::vector<std::string>{"pager.bin"}) << "a temp file is left";
    }
}
