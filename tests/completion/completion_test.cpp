// The bash completion (data/pagerid.bash-completion) loaded into bash and
// asked, as readline asks it, for the words that complete a command line:
// command words, options, their values, files and folders, all read from
// the program's --help when asked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/rig.hpp"

namespace fs = std::filesystem;

namespace {

using words = std::set<std::string>;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) out.push_back(l);
    return out;
}

// What the completion gave for a line: the words readline puts in place of
// the text after the line's last word-break character, and the options it
// set with compopt.
struct completion {
    words reply;
    words options;
    std::string err;
};

// Sources the completion file in a bash of its own (no start-up files), in
// folder cwd with PATH path (its output goes through files elsewhere), finds the function `complete -p pagerid` names,
// and calls it with the line as readline would (the cursor at its end).
// compopt works only while readline completes, so a stand-in records it.
completion complete(const std::string& line, const fs::path& cwd, const std::string& path) {
    const pagerid::test::scoped_tempdir scratch;
    const fs::path out = scratch.path() / "reply", opts = scratch.path() / "compopt",
                   err = scratch.path() / "err";
    static const char* driver = R"(
source "$1" || exit 9
opts=$2
compopt() { printf '%s\n' "$@" >>"$opts"; }
registered=$(complete -p pagerid) || exit 8
fn=${registered#*-F }
fn=${fn%% *}
COMP_LINE=$3
COMP_POINT=${#COMP_LINE}
# COMP_WORDS and COMP_CWORD split at blanks only (the function reads COMP_LINE).
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMPREPLY=()
"$fn" pagerid "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";
    const std::string script = (fs::path(PAGERID_SOURCE_DIR) / "data/pagerid.bash-completion").string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0 || !freopen("/dev/null", "r", stdin) ||
            !freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
            _exit(126);
        setenv("PATH", path.c_str(), 1);
        execlp("bash", "bash", "--norc", "--noprofile", "-c", driver, "bash", script.c_str(),
               opts.c_str(), line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    completion c;
    c.err = slurp(err);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "bash: " << st << "\n" << c.err;
    for (const auto& l : lines_of(slurp(out)))
        if (!l.empty()) c.reply.insert(l);
    for (const auto& l : lines_of(slurp(opts)))
        if (!l.empty() && l != "-o") c.options.insert(l);
    return c;
}

std::string system_path() {
    const char* p = std::getenv("PATH");
    return p ? p : "/usr/bin:/bin";
}

struct line_case {
    std::string line;  // after "PROGRAM "
    words reply;
    words options;  // compopt -o ...
};

// A folder of files and folders to complete names in.
class Completion : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"a.bin", "a.set", "b.png"}) pagerid::test::write_file(dir.path() / f, "");
        fs::create_directory(dir.path() / "adir");
        fs::create_directory(dir.path() / "read");
    }
    void check(const std::string& program, const std::vector<line_case>& cases, const std::string& path) {
        for (const auto& c : cases) {
            const std::string line = program + " " + c.line;
            SCOPED_TRACE("completing \"" + line + "\"");
            const completion got = complete(line, dir.path(), path);
            EXPECT_EQ(got.reply, c.reply);
            EXPECT_EQ(got.options, c.options);
            EXPECT_EQ(got.err, "");
        }
    }
    pagerid::test::scoped_tempdir dir;
};

const words command_words = {"read", "write", "verify", "probe", "show", "diff"};
const words files_here = {"a.bin", "a.set", "b.png", "adir", "read"};

TEST_F(Completion, CommandWordsOptionsAndTheirValuesComeFromTheProgramsHelp) {
    check(PAGERID_BINARY,
          {
              {"", command_words, {}},
              {"ve", {"verify"}, {}},
              {"--wr", {"--writer="}, {"nospace"}},
              {"--video=", {"window", "headless"}, {}},
              {"--vid=he", {"headless"}, {}},  // an abbreviation, as getopt takes it
              {"--keys-end=", {"exit", "wait"}, {}},
              {"--clock=", {"real", "virtual"}, {}},
              {"--link ", {"standard", "fast"}, {}},  // the value as the next word
              {"--writer=", {"auto", "none", "ppdev:", "ftdi", "ftdi:", "sim", "sim:"}, {"nospace"}},
              {"--writer=pp", {"ppdev:"}, {"nospace"}},
              {"--writer=ppdev:a", {"a.bin", "a.set", "adir"}, {"filenames"}},
              {"--journal=", {"none", "a.bin", "a.set", "b.png", "adir", "read"}, {"filenames"}},
              {"--screenshot=b", {"b.png"}, {"filenames"}},
              {"--phase-us=", {}, {}},
              {"-C ", {"adir", "read"}, {"filenames"}},
              {"--dir=a", {"adir"}, {"filenames"}},
              // "read" here is -C's folder, not the command word.
              {"-C read ", command_words, {}},
              {"-C read --js", {}, {}},
              {"read --image=a", {"a.bin", "a.set", "adir"}, {"filenames"}},
              {"read --image ", files_here, {"filenames"}},
              {"read x", {}, {}},
              {"--link=fast read --js", {"--json"}, {}},
              // Options the help gives to some command words only.
              {"--j", {"--journal="}, {"nospace"}},
              {"read --j", {"--journal=", "--json"}, {"nospace"}},
              {"write --j", {"--journal=", "--journal-row=", "--json"}, {"nospace"}},
              {"read --r", {"--raw"}, {}},
              {"write --r", {}, {}},
              {"write --co", {"--count="}, {"nospace"}},
              {"read --co", {}, {}},
              {"--im", {}, {}},
          },
          system_path());
}

TEST_F(Completion, AShortDashOffersEveryOptionOfTheFormAndAWordOffersItsOwn) {
    const completion form = complete(std::string(PAGERID_BINARY) + " -", dir.path(), system_path());
    for (const char* o : {"-C", "-h", "-V", "--dir=", "--writer=", "--video=", "--keys=", "--keys-file=",
                          "--screenshot=", "--log=", "--trace=", "--journal=", "--help", "--version"})
        EXPECT_EQ(form.reply.count(o), 1u) << o;
    for (const char* o : {"--image=", "--settings=", "--json", "--count=", "--journal-row="})
        EXPECT_EQ(form.reply.count(o), 0u) << o << " goes with a command word only";

    const completion read = complete(std::string(PAGERID_BINARY) + " read ", dir.path(), system_path());
    for (const char* o : {"--image=", "--settings=", "--json", "--writer=", "--dir="})
        EXPECT_EQ(read.reply.count(o), 1u) << o;
    for (const char* o : {"--count=", "--journal-row="}) EXPECT_EQ(read.reply.count(o), 0u) << o;
}

// A program whose help has gained a command word and options is completed
// with them, the completion file unchanged: a stand-in pagerid on PATH
// prints the real help with an extra usage line and extra option lines.
TEST_F(Completion, WhatTheHelpGainsIsCompletedWithoutAChangeToTheScript) {
    const fs::path bin = dir.path() / "bin";
    fs::create_directory(bin);
    std::string help;
    {
        FILE* p = popen((std::string(PAGERID_BINARY) + " --help").c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) help.append(buf, n);
        ASSERT_EQ(pclose(p), 0);
    }
    const auto usage_end = help.find("\nProgram ");
    const auto help_line = help.find("  -h, --help");
    ASSERT_NE(usage_end, std::string::npos) << help;
    ASSERT_NE(help_line, std::string::npos) << help;
    help.insert(help_line,
                "      --colour=auto|never  colour the messages\n"
                "      --nap-between        (write) rest between pagers\n"
                "      --hush               say nothing at all\n");
    help.insert(usage_end + 1, "  or:  pagerid tidy [--deep] [OPTION]...\n");
    pagerid::test::write_file(dir.path() / "help.txt", help);
    {
        std::ofstream stub(bin / "pagerid");
        stub << "#!/bin/sh\nexec cat '" << (dir.path() / "help.txt").string() << "'\n";
    }
    fs::permissions(bin / "pagerid", fs::perms::owner_all);

    words with_tidy = command_words;
    with_tidy.insert("tidy");
    check("pagerid",
          {
              {"", with_tidy, {}},
              {"ti", {"tidy"}, {}},
              {"--col", {"--colour="}, {"nospace"}},
              {"--colour=", {"auto", "never"}, {}},
              {"--hu", {"--hush"}, {}},
              {"tidy --hu", {"--hush"}, {}},
              {"tidy --d", {"--deep", "--dir="}, {"nospace"}},  // --deep named only on tidy's usage line
              {"read --de", {}, {}},
              {"--de", {}, {}},
              {"write --na", {"--nap-between"}, {}},
              {"read --na", {}, {}},
          },
          bin.string() + ":" + system_path());
}

}  // namespace
