// Installing the built tree: `cmake --install` with a prefix and DESTDIR, the
// man page against the program's own --help, and the Debian package.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#ifndef PAGERID_CMAKE
#define PAGERID_CMAKE "cmake"
#endif
#ifndef PAGERID_CPACK
#define PAGERID_CPACK "cpack"
#endif
#ifndef PAGERID_INSTALL_FONT
#define PAGERID_INSTALL_FONT 1
#endif
#ifndef PAGERID_UNIFONT
#define PAGERID_UNIFONT "/usr/share/unifont/unifont.hex"
#endif
#ifndef PAGERID_INSTALL_WINDOW
#define PAGERID_INSTALL_WINDOW 1
#endif

constexpr std::uintmax_t hzk16_size = 87 * 94 * 32;

fs::path build_dir() {
#ifdef PAGERID_BUILD_DIR
    return PAGERID_BUILD_DIR;
#else
    return fs::path(PAGERID_BINARY).parent_path();
#endif
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ran {
    int status = -1;
    std::string out, err;
};

// Runs argv[0] (looked up in PATH) with extra environment settings; its
// output goes through files in scratch.
ran run(const std::vector<std::string>& argv, const fs::path& scratch,
        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const fs::path out = scratch / ".cmd.out", err = scratch / ".cmd.err";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "r", stdin) || !freopen(out.c_str(), "w", stdout) ||
            !freopen(err.c_str(), "w", stderr))
            _exit(126);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    ran r;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

bool on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string d;
    while (std::getline(dirs, d, ':'))
        if (!d.empty() && access((fs::path(d) / name).c_str(), X_OK) == 0) return true;
    return false;
}

bool executable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH);
}

class scratch_dir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pagerid-install-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

// The man page source with roff's escaped hyphens made plain.
std::string man_source() {
    std::string s = slurp(fs::path(PAGERID_SOURCE_DIR) / "data/pagerid.1");
    std::string plain;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '-') continue;
        plain += s[i];
    }
    return plain;
}

using Install = scratch_dir;

// One staged install (DESTDIR + prefix, as a packager does it) that must hold
// every file in its place, runnable and unchanged.
TEST_F(Install, StagedInstallHoldsEveryFileInItsPlace) {
    const fs::path stage = dir / "stage";
    const std::string prefix = "/opt/pagerid-test";
    ran inst = run({PAGERID_CMAKE, "--install", build_dir().string(), "--prefix", prefix}, dir,
                   {{"DESTDIR", stage.string()}});
    ASSERT_EQ(inst.status, 0) << inst.out << inst.err;
    const fs::path root = stage / prefix.substr(1);

    EXPECT_TRUE(executable(root / "bin/pagerid"));
    EXPECT_TRUE(executable(root / "bin/mkhzk16"));
    // Nothing may escape DESTDIR.
    EXPECT_FALSE(fs::exists(prefix)) << prefix << " was written outside DESTDIR";

    // The installed program runs on its own.
    ran help = run({(root / "bin/pagerid").string(), "--help"}, dir);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("Usage: pagerid"), std::string::npos) << help.out;

    // The man page, compressed or not, is the one in the source tree.
    const fs::path man = root / "share/man/man1";
    const std::string want_man = slurp(fs::path(PAGERID_SOURCE_DIR) / "data/pagerid.1");
    if (fs::exists(man / "pagerid.1.gz")) {
        ran gz = run({"gzip", "-dc", (man / "pagerid.1.gz").string()}, dir);
        ASSERT_EQ(gz.status, 0) << gz.err;
        EXPECT_TRUE(gz.out == want_man) << "the installed man page is stale";
    } else {
        ASSERT_TRUE(fs::exists(man / "pagerid.1")) << "no man page in " << man;
        EXPECT_TRUE(slurp(man / "pagerid.1") == want_man) << "the installed man page is stale";
    }

    const fs::path desktop = root / "share/applications/pagerid.desktop";
    ASSERT_TRUE(fs::exists(desktop));
    EXPECT_EQ(slurp(desktop), slurp(fs::path(PAGERID_SOURCE_DIR) / "data/pagerid.desktop"));
    EXPECT_TRUE(fs::exists(root / "share/icons/hicolor/scalable/apps/pagerid.svg"));

    if (!PAGERID_INSTALL_FONT) GTEST_SKIP() << "built without unifont: no hzk16 to check";
    // The font file is a full one, the same bytes mkhzk16 makes from unifont now.
    const fs::path font = root / "share/pagerid/hzk16";
    ASSERT_TRUE(fs::exists(font));
    EXPECT_EQ(fs::file_size(font), hzk16_size);
    const std::string installed = slurp(font);
    ran mk = run({PAGERID_MKHZK16, PAGERID_UNIFONT, (dir / "fresh").string()}, dir);
    ASSERT_EQ(mk.status, 0) << mk.err;
    EXPECT_TRUE(installed == slurp(dir / "fresh")) << "the installed hzk16 is stale";
    EXPECT_NE(installed.find_first_not_of('\0'), std::string::npos) << "hzk16 is blank";
}

using DesktopEntry = scratch_dir;

TEST_F(DesktopEntry, Validates) {
    if (!on_path("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate not installed";
    const std::string file = fs::path(PAGERID_SOURCE_DIR) / "data/pagerid.desktop";
    ran v = run({"desktop-file-validate", file}, dir);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_EQ(v.out + v.err, "") << "desktop-file-validate has remarks";
    const std::string s = slurp(file);
    EXPECT_NE(s.find("\nExec=pagerid\n"), std::string::npos);
    EXPECT_NE(s.find("\nTerminal=false\n"), std::string::npos);
}

using ManPage = scratch_dir;

// Every option the program's --help names is described in the man page.
TEST_F(ManPage, DescribesEveryOptionOfTheHelp) {
    ran help = run({PAGERID_BINARY, "--help"}, dir);
    ASSERT_EQ(help.status, 0) << help.err;
    std::set<std::string> options;
    const std::regex option_re(R"((^|[\s\[|])(--?[a-z][a-z-]*(=[a-z]+(:)?)?))");
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), option_re), end; it != end;
         ++it)
        options.insert((*it)[2].str());
    ASSERT_GE(options.size(), 10u) << "--help names too few options:\n" << help.out;
    const std::string man = man_source();
    for (const auto& o : options) EXPECT_NE(man.find(o), std::string::npos) << o << " is not in pagerid.1";
}

// groff finds nothing to complain about at the widths man uses.
TEST_F(ManPage, RendersWithoutWarnings) {
    if (!on_path("groff")) GTEST_SKIP() << "groff not installed";
    const std::string file = fs::path(PAGERID_SOURCE_DIR) / "data/pagerid.1";
    for (const char* width : {"-rLL=58n", "-rLL=78n", "-rLL=118n"}) {
        ran g = run({"groff", "-man", "-Tutf8", "-ww", "-z", width, file}, dir);
        EXPECT_EQ(g.status, 0) << width;
        EXPECT_EQ(g.err, "") << width;
    }
    ran g = run({"groff", "-man", "-Tutf8", "-P-cbou", "-rLL=78n", file}, dir);
    ASSERT_EQ(g.status, 0);
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES",
                                "EXIT STATUS", "SEE ALSO"})
        EXPECT_NE(g.out.find(std::string("\n") + section + "\n"), std::string::npos)
            << "no section " << section;
}

using DebPackage = scratch_dir;

// cpack makes the .deb: named pagerid, in section electronics, depending on
// the libraries the program links, holding the files where the program
// looks for them.
TEST_F(DebPackage, HoldsTheProgramItsFontAndItsDependencies) {
    if (!on_path("dpkg-deb")) GTEST_SKIP() << "dpkg-deb not installed";
    // Plain cpack first builds the whole tree (its "preinstall" step); here the
    // tree is the one whose tests are running, so install it through its
    // install script instead, which is what that step is followed by.
    ran pack = run({PAGERID_CPACK, "-G", "DEB", "--config",
                    (build_dir() / "CPackConfig.cmake").string(), "-B", (dir / "out").string(),
                    "-D", "CPACK_INSTALL_CMAKE_PROJECTS=", "-D",
                    "CPACK_INSTALL_SCRIPTS=" + (build_dir() / "cmake_install.cmake").string()},
                   dir);
    ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
    fs::path deb;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        if (e.path().extension() == ".deb") deb = e.path();
    ASSERT_FALSE(deb.empty()) << "cpack made no .deb:\n" << pack.out;
    EXPECT_EQ(deb.filename().string().rfind("pagerid_", 0), 0u) << deb;

    ran f = run({"dpkg-deb", "-f", deb.string(), "Package", "Section", "Depends"}, dir);
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find("Package: pagerid\n"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("Section: electronics\n"), std::string::npos) << f.out;
    for (const char* lib : {"libc6", "libstdc++6", "libpng16-16"})
        EXPECT_NE(f.out.find(lib), std::string::npos) << lib << " missing from\n" << f.out;
    if (PAGERID_INSTALL_WINDOW) {
        EXPECT_NE(f.out.find("libsdl2-2.0-0"), std::string::npos) << f.out;
    }
    EXPECT_EQ(f.out.find("unifont"), std::string::npos) << "unifont is needed only to build";

    ASSERT_EQ(run({"dpkg-deb", "-x", deb.string(), (dir / "root").string()}, dir).status, 0);
    std::string program;
    for (const auto& e : fs::recursive_directory_iterator(dir / "root"))
        if (e.path().filename() == "pagerid" && e.path().parent_path().filename() == "bin")
            program = e.path().string();
    ASSERT_FALSE(program.empty()) << "no bin/pagerid in the package";
    const fs::path prefix = fs::path(program).parent_path().parent_path();
    EXPECT_TRUE(executable(prefix / "bin/mkhzk16"));
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/pagerid.1.gz") ||
                fs::exists(prefix / "share/man/man1/pagerid.1"));
    EXPECT_TRUE(fs::exists(prefix / "share/applications/pagerid.desktop"));
    if (!PAGERID_INSTALL_FONT) return;
    const fs::path font = prefix / "share/pagerid/hzk16";
    ASSERT_TRUE(fs::exists(font));
    EXPECT_EQ(fs::file_size(font), hzk16_size);
    // The program must look for its font where the package puts it.
    const std::string datadir =
        "/" + fs::relative(font.parent_path(), dir / "root").string();
    const std::string bytes = slurp(program);
    EXPECT_TRUE(bytes.find(datadir + '\0') != std::string::npos ||
                bytes.find(datadir + "/hzk16") != std::string::npos)
        << "pagerid does not look in " << datadir << " where the package puts hzk16";
}

}  // namespace
