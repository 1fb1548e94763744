// The README tells the truth: every command line its examples show, with
// the status it says, runs as shown against the simulated writer (put in
// where the line names no writer), in the order the README gives them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "support/command_bench.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

struct example {
    std::string line;
    int status = 0;
};

// The lines of README's shell blocks that run pagerid and say their status
// ("# status N").
std::vector<example> readme_examples() {
    std::ifstream in(fs::path(PAGERID_SOURCE_DIR) / "README.md");
    std::vector<example> out;
    bool in_sh = false;
    const std::regex status_re(R"(#\s*status\s+(\d+))");
    for (std::string l; std::getline(in, l);) {
        if (l.rfind("```", 0) == 0) {
            in_sh = !in_sh && l == "```sh";
            continue;
        }
        std::smatch m;
        if (!in_sh || !std::regex_search(l, m, status_re)) continue;
        if (l.rfind("pagerid ", 0) != 0 && l.find("| pagerid ") == std::string::npos) continue;
        out.push_back({l.substr(0, std::size_t(m.position(0))), std::stoi(m[1])});
    }
    return out;
}

// The line with the simulated writer after the command word, unless it
// names a writer, and pagerid the built program.
std::string on_the_simulated_writer(std::string line) {
    static const std::regex word(R"(pagerid (read|write|verify|probe)( |$))");
    if (line.find("--writer") == std::string::npos)
        line = std::regex_replace(line, word, "pagerid $1 --writer=sim:pager.bin$2");
    return line;
}

}  // namespace

TEST(Readme, EveryExampleRunsWithTheStatusItSays) {
    const auto examples = readme_examples();
    ASSERT_GE(examples.size(), 8u) << "the README's examples were not found";
    test::command_bench b;
    b.put("pager.bin", test::pager_bytes(test::good_pager()));
    b.put("foreign.set", test::settings_file_for(test::good_pager()));
    b.put("slogan.txt", "WELCOME\r\n");
    const std::string bin = fs::path(PAGERID_BINARY).parent_path().string();
    for (const auto& e : examples) {
        const std::string line = on_the_simulated_writer(e.line);
        SCOPED_TRACE(line);
        const std::string script = "export PATH='" + bin + "':\"$PATH\"\n" + line + "\n";
        b.put(".example.sh", script);
        const auto r = test::run_pagerid(b.dir.path(), {}, {}, [] {
            execl("/bin/bash", "bash", ".example.sh", static_cast<char*>(nullptr));
            _exit(127);
        });
        EXPECT_EQ(r.status, e.status) << r.out << r.err;
    }
}
