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
#include <map>
#include <regex>
#include <set>

#include "screen/png_image.hpp"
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
#ifndef PAGERID_INSTALL_FTDI
#define PAGERID_INSTALL_FTDI 1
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

// head + tail, built by appending: g++ 12 gives false -Wrestrict alarms for
// a literal put in front of a temporary string.
std::string joined(std::string head, const std::string& tail) { return head.append(tail); }

fs::path source(const std::string& rel) { return fs::path(PAGERID_SOURCE_DIR) / rel; }

// Text with every run of blanks and line ends made one blank, for finding
// phrases that a line break may split.
std::string flat(const std::string& text) { return std::regex_replace(text, std::regex(R"(\s+)"), " "); }

// What a text that describes the package must name: both writers, the form,
// the command words and the journal.
void names_what_the_program_is(const std::string& text) {
    const std::string t = flat(text);
    std::vector<std::string> phrases = {"parallel port", "form", "read, write, verify and probe",
                                        "journal"};
    if (PAGERID_INSTALL_FTDI)
        for (const char* p : {"USB", "FTDI"}) phrases.emplace_back(p);
    for (const auto& p : phrases) EXPECT_NE(t.find(p), std::string::npos) << "no \"" << p << "\" in:\n" << text;
}

// The lines of text that are neither blank nor comments.
std::vector<std::string> content_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

// The man page source with roff's escaped hyphens made plain.
std::string man_source(const std::string& page = "pagerid.1") {
    std::string s = slurp(source("data/" + page));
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

    // The man pages and the Debian changelog, compressed or not, are the
    // ones in the source tree.
    const fs::path doc = root / "share/doc/pagerid";
    const struct {
        fs::path dir;
        const char* name;
    } gz_docs[] = {{root / "share/man/man1", "pagerid.1"},
                   {root / "share/man/man1", "mkhzk16.1"},
                   {doc, "changelog.Debian"}};
    for (const auto& d : gz_docs) {
        SCOPED_TRACE(d.name);
        const std::string want = slurp(source(std::string("data/") + d.name));
        const fs::path gz = d.dir / (std::string(d.name) + ".gz");
        if (fs::exists(gz)) {
            ran un = run({"gzip", "-dc", gz.string()}, dir);
            ASSERT_EQ(un.status, 0) << un.err;
            EXPECT_TRUE(un.out == want) << "the installed " << d.name << " is stale";
        } else {
            ASSERT_TRUE(fs::exists(d.dir / d.name)) << "no " << d.name << " in " << d.dir;
            EXPECT_TRUE(slurp(d.dir / d.name) == want) << "the installed " << d.name << " is stale";
        }
    }
    // The licence, uncompressed, as Debian wants it.
    ASSERT_TRUE(fs::exists(doc / "copyright"));
    EXPECT_EQ(slurp(doc / "copyright"), slurp(source("data/copyright")));
    EXPECT_TRUE(fs::exists(root / "share/lintian/overrides/pagerid"));

    // The drivers the writer needs are loaded at boot, and only those.
    const fs::path modules = root / "lib/modules-load.d/pagerid.conf";
    ASSERT_TRUE(fs::exists(modules)) << "no " << modules;
    EXPECT_EQ(content_lines(slurp(modules)), (std::vector<std::string>{"parport_pc", "ppdev"}));

    // Bash completion where bash-completion looks for it by the command's name.
    const fs::path completion = root / "share/bash-completion/completions/pagerid";
    ASSERT_TRUE(fs::exists(completion)) << "no " << completion;
    EXPECT_EQ(slurp(completion), slurp(source("data/pagerid.bash-completion")));
    // bash-completion finds it in the data folder, by the command's name, as
    // pagerid is first completed, and it completes with the installed program.
    const fs::path loader = "/usr/share/bash-completion/bash_completion";
    if (fs::exists(loader)) {
        ran loaded = run({"bash", "--norc", "--noprofile", "-c",
                          "source \"$0\" && __load_completion pagerid && complete -p pagerid &&"
                          " COMP_LINE='pagerid --vid' && COMP_POINT=${#COMP_LINE} &&"
                          " _pagerid pagerid --vid pagerid && printf '%s\\n' \"${COMPREPLY[@]}\"",
                          loader.string()},
                         dir,
                         {{"XDG_DATA_DIRS", (root / "share").string()},
                          {"BASH_COMPLETION_USER_DIR", (dir / "none").string()},
                          {"PATH", joined((root / "bin").string() + ":", std::getenv("PATH"))}});
        EXPECT_EQ(loaded.status, 0) << loaded.out << loaded.err;
        EXPECT_EQ(loaded.out, "complete -F _pagerid pagerid\n--video=\n") << loaded.err;
    }
    if (PAGERID_INSTALL_FTDI) {
        const fs::path rule = root / "lib/udev/rules.d/60-pagerid-ftdi.rules";
        ASSERT_TRUE(fs::exists(rule)) << "no " << rule;
        EXPECT_EQ(slurp(rule), slurp(source("data/60-pagerid-ftdi.rules")));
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

// The arguments of a desktop entry's Exec value, unquoted by freedesktop's
// rules for desktop files: blanks split, "..." quotes, and within quotes a
// backslash escapes " ` $ and itself.
std::vector<std::string> exec_argv(const std::string& value) {
    std::vector<std::string> args;
    std::string cur;
    bool in_arg = false, quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '\\' && i + 1 < value.size()) {
                cur += value[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == ' ') {
            if (in_arg) args.push_back(cur);
            cur.clear();
            in_arg = false;
        } else {
            in_arg = true;
            if (c == '"')
                quoted = true;
            else
                cur += c;
        }
    }
    if (in_arg) args.push_back(cur);
    return args;
}

using DesktopEntry = scratch_dir;

TEST_F(DesktopEntry, Validates) {
    if (!on_path("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate not installed";
    const std::string file = fs::path(PAGERID_SOURCE_DIR) / "data/pagerid.desktop";
    ran v = run({"desktop-file-validate", file}, dir);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_EQ(v.out + v.err, "") << "desktop-file-validate has remarks";
    const std::string s = slurp(file);
    EXPECT_NE(s.find("\nTerminal=false\n"), std::string::npos);
    // The menu's comment names both writers.
    const auto comment = s.find("\nComment=");
    ASSERT_NE(comment, std::string::npos);
    const std::string says = s.substr(comment + 9, s.find('\n', comment + 1) - comment - 9);
    EXPECT_NE(says.find("parallel port"), std::string::npos) << says;
    if (PAGERID_INSTALL_FTDI) {
        EXPECT_NE(says.find("USB"), std::string::npos) << says;
    }
    // Started from the menu the program works in a folder of its own, never
    // in the home folder itself; it expands the ~/ itself, since no shell
    // runs the command.
    const auto exec = s.find("\nExec=");
    ASSERT_NE(exec, std::string::npos);
    const std::string value = s.substr(exec + 6, s.find('\n', exec + 1) - exec - 6);
    EXPECT_EQ(exec_argv(value), (std::vector<std::string>{"pagerid", "--dir=~/pagerid"})) << value;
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

// groff finds nothing to complain about at the widths man uses, in either
// page, and each has the sections a reader looks for.
TEST_F(ManPage, RendersWithoutWarnings) {
    if (!on_path("groff")) GTEST_SKIP() << "groff not installed";
    const struct {
        const char* page;
        std::vector<std::string> sections;
    } pages[] = {
        {"pagerid.1",
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES", "EXIT STATUS",
          "THE WRITER", "TROUBLESHOOTING", "COPYRIGHT", "SEE ALSO"}},
        {"mkhzk16.1",
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "COPYRIGHT",
          "SEE ALSO"}},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const std::string file = source(std::string("data/") + p.page);
        for (const char* width : {"-rLL=58n", "-rLL=78n", "-rLL=118n"}) {
            ran g = run({"groff", "-man", "-Tutf8", "-ww", "-z", width, file}, dir);
            EXPECT_EQ(g.status, 0) << width;
            EXPECT_EQ(g.err, "") << width;
        }
        ran g = run({"groff", "-man", "-Tutf8", "-P-cbou", "-rLL=78n", file}, dir);
        ASSERT_EQ(g.status, 0);
        for (const auto& section : p.sections)
            EXPECT_NE(g.out.find("\n" + section + "\n"), std::string::npos)
                << "no section " << section;
    }
}

// mkhzk16's page names the default input its --help gives, and both pages point
// at each other.
TEST_F(ManPage, Mkhzk16PageNamesItsDefaultInput) {
    ran help = run({PAGERID_MKHZK16, "--help"}, dir);
    ASSERT_EQ(help.status, 0) << help.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(help.out, m, std::regex(R"(defaults: ([^,\s]+), )")))
        << "no defaults in:\n" << help.out;
    const std::string page = man_source("mkhzk16.1");
    EXPECT_NE(page.find(m[1].str()), std::string::npos) << m[1] << " is not in mkhzk16.1";
    EXPECT_NE(page.find(".BR pagerid (1)"), std::string::npos);
    EXPECT_NE(man_source().find(".BR mkhzk16 (1)"), std::string::npos);
}

// Every message a user can meet on the way to a working writer is one the
// program prints, and README and the man page both say what it means.
TEST_F(ManPage, TroubleshootingExplainsEveryMessage) {
    // All of src/ as one text, so the messages are found wherever they live.
    std::string program;
    for (const auto& e : fs::recursive_directory_iterator(source("src")))
        if (e.is_regular_file() && e.path().extension() == ".cpp") program += slurp(e.path());
    ASSERT_FALSE(program.empty());
    const std::string readme = slurp(source("README.md"));
    const std::string man = man_source();
    const std::string section = man.substr(man.find(".SH TROUBLESHOOTING"));
    for (const char* message :
         {"no parallel port found", "no such device", "no driver behind the device",
          "permission denied", "the port is held by another driver", "not a legacy slot",
          "is not a ppdev parallel port", "PLEASE CONNECT THE ID WRITER THEN RUN THIS PROGRAM!",
          "Software version error", "ERROR !", "WRITE FAIL", "SAVE FAIL"}) {
        SCOPED_TRACE(message);
        EXPECT_NE(program.find(message), std::string::npos) << "the program no longer says it";
        EXPECT_NE(readme.find(message), std::string::npos) << "README does not explain it";
        EXPECT_NE(section.find(message), std::string::npos)
            << "the man page's TROUBLESHOOTING does not explain it";
    }
}

// Makes the .deb of this build tree in out with cpack, as plain cpack makes
// it (stripped), under the configured prefix or another one. Plain cpack
// first builds the whole tree (its "preinstall" step); here the tree is the
// one whose tests are running, so the package installs it through its
// install script instead, which is what that step is followed by.
fs::path make_deb(const fs::path& scratch, const fs::path& out, std::string& log,
                  const std::string& prefix = "") {
    std::vector<std::string> argv = {
        PAGERID_CPACK, "-G", "DEB", "--config", (build_dir() / "CPackConfig.cmake").string(),
        "-B", out.string(), "-D", "CPACK_INSTALL_CMAKE_PROJECTS=", "-D",
        joined("CPACK_INSTALL_SCRIPTS=", (build_dir() / "cmake_install.cmake").string()), "-D",
        "CMAKE_INSTALL_DO_STRIP=1"};
    if (!prefix.empty())
        for (const char* var : {"CPACK_INSTALL_PREFIX=", "CPACK_PACKAGING_INSTALL_PREFIX="})
            argv.insert(argv.end(), {"-D", var + prefix});
    ran pack = run(argv, scratch);
    log = pack.out + pack.err;
    if (pack.status != 0) return {};
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().extension() == ".deb") return e.path();
    return {};
}

using DebPackage = scratch_dir;

// cpack makes the .deb: named pagerid, in section electronics, depending on
// the libraries the program links, holding the files where the program
// looks for them.
TEST_F(DebPackage, HoldsTheProgramItsFontAndItsDependencies) {
    if (!on_path("dpkg-deb")) GTEST_SKIP() << "dpkg-deb not installed";
    std::string log;
    const fs::path deb = make_deb(dir, dir / "out", log);
    ASSERT_FALSE(deb.empty()) << "cpack made no .deb:\n" << log;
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
    if (PAGERID_INSTALL_FTDI) {
        for (const char* lib : {"libftdi1-2", "libusb-1.0-0"})
            EXPECT_NE(f.out.find(lib), std::string::npos) << lib << " missing from\n" << f.out;
    }
    // The description says what the program is now.
    ran d = run({"dpkg-deb", "-f", deb.string(), "Description"}, dir);
    ASSERT_EQ(d.status, 0) << d.err;
    names_what_the_program_is(d.out);
    EXPECT_NE(flat(d.out).find("bash completion"), std::string::npos) << d.out;
    std::istringstream description(d.out);
    for (std::string line; std::getline(description, line);)
        EXPECT_LE(line.size(), 80u) << "a description line longer than 80 columns: " << line;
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
    EXPECT_TRUE(fs::exists(prefix / "share/man/man1/mkhzk16.1.gz") ||
                fs::exists(prefix / "share/man/man1/mkhzk16.1"));
    EXPECT_TRUE(fs::exists(prefix / "lib/modules-load.d/pagerid.conf"));
    EXPECT_TRUE(fs::exists(prefix / "share/bash-completion/completions/pagerid"));
    if (PAGERID_INSTALL_FTDI) {
        EXPECT_TRUE(fs::exists(prefix / "lib/udev/rules.d/60-pagerid-ftdi.rules"));
    }

    // The changelog's newest entry is the package's version.
    ran version = run({"dpkg-deb", "-f", deb.string(), "Version"}, dir);
    ASSERT_EQ(version.status, 0) << version.err;
    const fs::path changelog = prefix / "share/doc/pagerid/changelog.Debian.gz";
    ASSERT_TRUE(fs::exists(changelog));
    ran log_text = run({"gzip", "-dc", changelog.string()}, dir);
    ASSERT_EQ(log_text.status, 0) << log_text.err;
    const std::string v = version.out.substr(0, version.out.find('\n'));
    EXPECT_EQ(log_text.out.rfind("pagerid (" + v + ") ", 0), 0u)
        << "the changelog starts:\n" << log_text.out.substr(0, log_text.out.find('\n'));
    // Its entry tells what the package holds now.
    names_what_the_program_is(log_text.out.substr(0, log_text.out.find("\n -- ")));
    if (!PAGERID_INSTALL_FONT) return;
    const fs::path font = prefix / "share/pagerid/hzk16";
    ASSERT_TRUE(fs::exists(font));
    EXPECT_EQ(fs::file_size(font), hzk16_size);
    // The program must look for its font where the package puts it.
    const std::string datadir = joined("/", fs::relative(font.parent_path(), dir / "root").string());
    const std::string bytes = slurp(program);
    EXPECT_TRUE(bytes.find(datadir + '\0') != std::string::npos ||
                bytes.find(datadir + "/hzk16") != std::string::npos)
        << "pagerid does not look in " << datadir << " where the package puts hzk16";
}

// A paragraph of a Debian control-style file: field name -> value, with the
// continuation lines joined by newlines.
using paragraph = std::vector<std::pair<std::string, std::string>>;

std::vector<paragraph> paragraphs(const std::string& text) {
    std::vector<paragraph> out(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!out.back().empty()) out.emplace_back();
        } else if (line[0] == ' ' || line[0] == '\t') {
            if (!out.back().empty()) out.back().back().second.append("\n").append(line, 1);
        } else if (auto colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            out.back().emplace_back(line.substr(0, colon), value);
        } else {
            out.back().emplace_back("", line);  // not a field: reported below
        }
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

const std::string* field(const paragraph& p, const std::string& name) {
    for (const auto& [k, v] : p)
        if (k == name) return &v;
    return nullptr;
}

// The licence file is in Debian's machine-readable format: every file is
// under a licence whose text it gives, and the font carries Unifont's
// notices and licence.
TEST(Copyright, IsMachineReadableAndCoversTheFont) {
    const auto ps = paragraphs(slurp(source("data/copyright")));
    ASSERT_GE(ps.size(), 3u);
    const std::string* format = field(ps[0], "Format");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(*format, "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");

    std::set<std::string> used, given;
    const paragraph* font = nullptr;
    const paragraph* all = nullptr;
    for (std::size_t i = 1; i < ps.size(); ++i) {
        for (const auto& [k, v] : ps[i]) EXPECT_FALSE(k.empty()) << "not a field: " << v;
        const std::string* files = field(ps[i], "Files");
        const std::string* license = field(ps[i], "License");
        ASSERT_NE(license, nullptr) << "paragraph " << i << " has no License";
        const std::string name = license->substr(0, license->find('\n'));
        if (files) {
            EXPECT_NE(field(ps[i], "Copyright"), nullptr) << "Files: " << *files;
            used.insert(name);
            if (*files == "*") all = &ps[i];
            if (files->find("hzk16") != std::string::npos) font = &ps[i];
        }
        if (license->find('\n') != std::string::npos) given.insert(name);
    }
    for (const auto& name : used) EXPECT_TRUE(given.count(name)) << "no text for " << name;
    ASSERT_NE(all, nullptr) << "no Files: * paragraph";
    EXPECT_EQ(*field(*all, "License"), "GPL-2+");
    ASSERT_NE(font, nullptr) << "no paragraph for hzk16";
    EXPECT_EQ(*field(*font, "License"), "GPL-2+");
    EXPECT_NE(field(*font, "Copyright")->find("Paul Hardy"), std::string::npos);
    EXPECT_NE(field(*font, "Comment")->find("Unifont"), std::string::npos);

    // The project's own licence is the one the copyright file names.
    const std::string license = slurp(source("LICENSE"));
    EXPECT_NE(license.find("GNU GENERAL PUBLIC LICENSE\n                       Version 2"),
              std::string::npos);
    const std::string readme =
        std::regex_replace(slurp(source("README.md")), std::regex(R"(\s+)"), " ");
    EXPECT_NE(readme.find("either version 2 of the License or (at your option) any later version"),
              std::string::npos);
    EXPECT_NE(readme.find("`LICENSE`"), std::string::npos);
}

// The package as Debian would build it (prefix /usr) passes lintian without
// an error or a warning, and with no hardening remark either.
TEST_F(DebPackage, LintianFindsNoErrorOrWarning) {
    if (!PAGERID_SHIPPABLE) GTEST_SKIP() << "a sanitizer or fuzzer build is never shipped";
    if (!on_path("lintian")) GTEST_SKIP() << "lintian not installed (bash scripts/deps.sh test)";
    std::string log;
    const fs::path deb = make_deb(dir, dir / "out", log, "/usr");
    ASSERT_FALSE(deb.empty()) << "cpack made no .deb:\n" << log;
    ran l = run({"lintian", "--display-info", deb.string()}, dir);
    std::istringstream lines(l.out);
    std::string line;
    int remarks = 0;
    while (std::getline(lines, line)) {
        const bool bad = line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0 ||
                         line.find(" hardening-") != std::string::npos;
        if (bad) ADD_FAILURE() << line;
        remarks += bad;
    }
    EXPECT_EQ(remarks, 0) << l.out << l.err;
    // lintian exits 2 when it could not check at all.
    EXPECT_NE(l.status, 2) << l.out << l.err;
    EXPECT_NE(l.out.find("pagerid"), std::string::npos) << "lintian said nothing:\n" << l.err;
}

// Debian's hardening flags reach both programs: PIE, RELRO with immediate
// binding, the stack protector and (in an optimised build) fortified calls.
TEST(Hardening, BothProgramsAreBuiltWithDebiansFlags) {
    if (!on_path("readelf")) GTEST_SKIP() << "readelf not installed";
    for (const char* program : {PAGERID_BINARY, PAGERID_MKHZK16}) {
        SCOPED_TRACE(program);
        const fs::path scratch = fs::temp_directory_path();
        ran header = run({"readelf", "-hW", program}, scratch);
        ASSERT_EQ(header.status, 0) << header.err;
        EXPECT_TRUE(std::regex_search(header.out, std::regex(R"(Type:\s+DYN)"))) << "not PIE";
        ran segments = run({"readelf", "-lW", program}, scratch);
        EXPECT_NE(segments.out.find("GNU_RELRO"), std::string::npos) << "no RELRO";
        ran dynamic = run({"readelf", "-dW", program}, scratch);
        EXPECT_TRUE(std::regex_search(dynamic.out, std::regex(R"(\(FLAGS(_1)?\).*\bNOW\b)")) ||
                    dynamic.out.find("BIND_NOW") != std::string::npos)
            << "no immediate binding:\n" << dynamic.out;
        ran symbols = run({"readelf", "--dyn-syms", "-W", program}, scratch);
        EXPECT_NE(symbols.out.find("__stack_chk_fail"), std::string::npos) << "no stack protector";
#ifdef _FORTIFY_SOURCE
        // This test is built with the flags the programs are built with.
        EXPECT_TRUE(std::regex_search(symbols.out, std::regex(R"(__\w+_chk\b)")))
            << "no fortified call";
#endif
    }
}

// Configuring the project in a fresh folder: what a machine with only the
// run packages gets, what a missing package is told, and a missing unifont.
using Configure = scratch_dir;

TEST_F(Configure, NeedsOnlyTheRunPackages) {
    const std::vector<std::string> no_test_packages = {
        "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"};
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> says;
    } cases[] = {
        {"no googletest, no benchmark library: tests and benchmarks are left out",
         no_test_packages, true, {"BUILD_TESTING is OFF", "PAGERID_BENCH is OFF"}},
        {"tests asked for without googletest",
         {"-DBUILD_TESTING=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DPAGERID_BENCH=OFF"},
         false, {"BUILD_TESTING=ON needs googletest", "scripts/deps.sh test", "-DBUILD_TESTING=OFF"}},
        {"benchmarks asked for without the benchmark library",
         {"-DBUILD_TESTING=OFF", "-DPAGERID_BENCH=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"},
         false, {"PAGERID_BENCH=ON needs Google Benchmark", "libbenchmark-dev"}},
        {"no unifont to build the font from",
         {"-DBUILD_TESTING=OFF", "-DPAGERID_BENCH=OFF",
          joined("-DPAGERID_UNIFONT_HEX=", (dir / "no-such-unifont.hex").string())},
         false, {"Debian package unifont", "-DPAGERID_UNIFONT_HEX=", "no-such-unifont.hex"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path b = dir / joined("build", std::to_string(n++));
        std::vector<std::string> argv = {PAGERID_CMAKE, "-S", PAGERID_SOURCE_DIR, "-B", b.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ran r = run(argv, dir);
        const std::string said = r.out + r.err;
        EXPECT_EQ(r.status == 0, c.ok) << said;
        // CMake wraps long messages: compare with the line breaks taken out.
        const std::string flat = std::regex_replace(said, std::regex(R"(\s*\n\s*)"), " ");
        for (const auto& s : c.says) EXPECT_NE(flat.find(s), std::string::npos) << s << " in\n" << said;
        if (c.ok) {
            EXPECT_TRUE(fs::exists(b / "Makefile") || fs::exists(b / "build.ninja"));
            EXPECT_FALSE(fs::exists(b / "tests")) << "tests configured without googletest";
            EXPECT_FALSE(fs::exists(b / "bench")) << "benchmarks configured without the library";
        }
    }
}

// The scripts check PAGERID_JOBS before they do anything. Each runs from a
// copy whose set-up step only records that it was reached, so a script that
// got past the check does no harm here.
using Scripts = scratch_dir;

TEST_F(Scripts, TakeTheJobCountFromTheEnvironment) {
    fs::create_directories(dir / "copy/scripts");
    for (const char* script : {"run", "test"})
        fs::copy_file(source(std::string("scripts/") + script), dir / "copy/scripts" / script);
    {
        std::ofstream stub(dir / "copy/scripts/deps.sh");
        stub << "echo \"$PAGERID_JOBS\" >>\"$(dirname \"$0\")/../reached\"\nexit 1\n";
    }
    const struct {
        const char* jobs;
        bool accepted;
    } cases[] = {{"abc", false}, {"0", false}, {"-2", false}, {"4x", false}, {"3", true}, {"12", true}};
    for (const char* script : {"run", "test"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(script) + " with PAGERID_JOBS=" + c.jobs);
            fs::remove(dir / "copy/reached");
            ran r = run({"bash", (dir / "copy/scripts" / script).string()}, dir,
                        {{"PAGERID_JOBS", c.jobs}});
            EXPECT_NE(r.status, 0);
            EXPECT_EQ(fs::exists(dir / "copy/reached"), c.accepted) << r.out << r.err;
            if (!c.accepted) {
                EXPECT_EQ(r.status, 2);
                EXPECT_NE(r.err.find("PAGERID_JOBS"), std::string::npos) << r.err;
            }
        }
}

// A udev rules file read as udev reads it, for the keys the USB rule uses:
// each line a list of KEY==value matches and KEY=value / KEY+=value
// assignments, applied to a device in order.
struct udev_key {
    std::string key, op, value;
};
using udev_line = std::vector<udev_key>;

std::vector<udev_line> udev_rules(const std::string& text) {
    std::vector<udev_line> out;
    const std::regex key_re(R"re(\s*([A-Z_]+(\{[^}]*\})?)\s*(==|!=|\+=|:=|=)\s*"([^"]*)"\s*(,|$))re");
    for (const auto& line : content_lines(text)) {
        udev_line keys;
        auto at = line.cbegin();
        std::smatch m;
        while (at != line.cend() && std::regex_search(at, line.cend(), m, key_re,
                                                      std::regex_constants::match_continuous)) {
            keys.push_back({m[1].str(), m[3].str(), m[4].str()});
            at = m[0].second;
        }
        EXPECT_TRUE(at == line.cend()) << "not a rule udev reads: " << line;
        out.push_back(keys);
    }
    return out;
}

// What the rules give a device: its properties in, mode, group and tags out.
struct udev_device {
    std::map<std::string, std::string> props;  // SUBSYSTEM, ENV{...}, ATTR{...}
    std::string mode, group;
    std::set<std::string> tags;
};

void apply_rules(const std::vector<udev_line>& rules, udev_device& d) {
    for (const auto& line : rules) {
        bool match = true;
        for (const auto& k : line) {
            if (k.op != "==" && k.op != "!=") continue;
            const auto it = d.props.find(k.key);
            const bool equal = it != d.props.end() && it->second == k.value;
            match = match && (k.op == "==" ? equal : !equal);
        }
        if (!match) continue;
        for (const auto& k : line) {
            if (k.op == "==" || k.op == "!=") continue;
            if (k.key == "MODE") d.mode = k.value;
            else if (k.key == "GROUP") d.group = k.value;
            else if (k.key == "TAG") d.tags.insert(k.value);
            else d.props[k.key] = k.value;
        }
    }
}

// The FTDI rule gives FT232R and FT232H adapters, and nothing else, to the
// user at the desktop and to group plugdev, on separate lines: a udev that
// refuses the group (systemd 258 drops a whole line whose GROUP is not a
// system group) still leaves the desktop user the adapter.
TEST(UdevRule, GivesTheAdaptersToTheDesktopUserAndPlugdevOnLinesOfTheirOwn) {
    const auto rules = udev_rules(slurp(source("data/60-pagerid-ftdi.rules")));
    ASSERT_FALSE(rules.empty());
    std::vector<udev_line> without_group;
    for (const auto& line : rules) {
        bool group = false, uaccess = false;
        for (const auto& k : line) {
            group = group || k.key == "GROUP";
            uaccess = uaccess || (k.key == "TAG" && k.value == "uaccess");
        }
        EXPECT_FALSE(group && uaccess) << "GROUP and TAG+=\"uaccess\" on one line";
        if (!group) without_group.push_back(line);
    }
    const struct {
        const char* what;
        std::string subsystem, devtype, vendor, product;
        bool given;
    } devices[] = {
        {"FT232R", "usb", "usb_device", "0403", "6001", true},
        {"FT232H", "usb", "usb_device", "0403", "6014", true},
        {"FT2232 (not a writer's adapter)", "usb", "usb_device", "0403", "6010", false},
        {"another vendor's 6001", "usb", "usb_device", "1234", "6001", false},
        {"the FT232R's interface", "usb", "usb_interface", "0403", "6001", false},
    };
    for (const auto& dev : devices) {
        SCOPED_TRACE(dev.what);
        udev_device d;
        d.props = {{"SUBSYSTEM", dev.subsystem}, {"ENV{DEVTYPE}", dev.devtype},
                   {"ATTR{idVendor}", dev.vendor}, {"ATTR{idProduct}", dev.product}};
        udev_device refused = d;
        apply_rules(rules, d);
        EXPECT_EQ(d.tags.count("uaccess"), dev.given ? 1u : 0u);
        EXPECT_EQ(d.group, dev.given ? "plugdev" : "");
        EXPECT_EQ(d.mode, dev.given ? "0660" : "");
        apply_rules(without_group, refused);
        EXPECT_EQ(refused.tags.count("uaccess"), dev.given ? 1u : 0u) << "with the group refused";
    }
}

// scripts/run passes its options to pagerid and adds the simulated writer
// only when they name no writer: a named device that cannot be used opens the
// form with its reason. The copy's set-up and build steps are stand-ins, its
// build folder holds the programs built here, and its bench folder is made as
// on first use.
TEST_F(Scripts, RunPassesANamedWriterThroughAndAddsTheSimulatedOneOtherwise) {
    if (!PAGERID_INSTALL_FONT) GTEST_SKIP() << "built without unifont: scripts/run needs it";
    const fs::path copy = dir / "copy";
    fs::create_directories(copy / "scripts");
    fs::create_directories(copy / "build");
    fs::create_directories(dir / "bin");
    fs::copy_file(source("scripts/run"), copy / "scripts/run");
    { std::ofstream(copy / "scripts/deps.sh") << "exit 0\n"; }
    { std::ofstream(dir / "bin/cmake") << "#!/bin/sh\nexit 0\n"; }
    fs::permissions(dir / "bin/cmake", fs::perms::owner_all);
    fs::create_symlink(PAGERID_BINARY, copy / "build/pagerid");
    fs::create_symlink(PAGERID_MKHZK16, copy / "build/mkhzk16");
    const char* path = std::getenv("PATH");
    const std::string search = joined((dir / "bin").string() + ":", path ? path : "/usr/bin:/bin");

    // A device name relative to the bench folder, where there is none.
    const std::string port = "lpt9";
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        bool simulated;  // the form found the simulated writer
    } cases[] = {
        {"no writer named: the simulated one", {}, 0, true},
        {"--writer=ppdev:DEV", {"--writer=ppdev:" + port}, 1, false},
        {"--writer DEV as two words", {"--writer", "ppdev:" + port}, 1, false},
        {"an abbreviation getopt takes", {"--wri=ppdev:" + port}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path shot = dir / "shot.png", log = dir / "log.txt";
        fs::remove(shot);
        fs::remove(log);
        std::vector<std::string> argv = {"bash", (copy / "scripts/run").string(),
                                         "--video=headless", "--keys=ESC y",
                                         joined("--screenshot=", shot.string()),
                                         joined("--log=", log.string())};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ran r = run(argv, dir, {{"PATH", search}, {"PAGERID_JOBS", "1"}});
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.err.find("more than once"), std::string::npos) << r.err;
        const std::string drawn = slurp(log);
        EXPECT_EQ(drawn.find("PLEASE CONNECT THE ID WRITER") == std::string::npos, c.simulated)
            << drawn;
        if (!c.simulated) {
            // Said on standard error, and on the form below its message.
            EXPECT_NE(r.err.find("pagerid: lpt9: no such device"), std::string::npos) << r.err;
            EXPECT_NE(drawn.find(" \"lpt9: no such device"), std::string::npos) << drawn;
        }
        std::vector<std::uint8_t> px;
        int w = 0, h = 0;
        std::array<std::uint32_t, 16> palette{};
        std::string err;
        ASSERT_TRUE(pagerid::read_indexed_png(shot.string(), px, w, h, palette, err)) << err;
        EXPECT_EQ(w, 640);
        EXPECT_EQ(h, 480);
    }
    // The bench folder was set up as on first use.
    EXPECT_EQ(fs::file_size(copy / "workbench/hzk16"), hzk16_size);
    EXPECT_TRUE(fs::exists(copy / "workbench/slogan.txt"));
}

}  // namespace
