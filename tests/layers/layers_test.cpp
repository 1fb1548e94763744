// The layers point one way: every #include under src/ names a folder that its
// own folder may use, and the build itself refuses one that runs against it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

// What each folder may use besides itself.
const std::map<std::string, std::set<std::string>> allowed = {
    {"platform", {}},
    {"ports", {"platform"}},
    {"keys", {"platform"}},
    {"screen", {"platform", "keys"}},
    {"files", {"platform"}},
    {"window", {"platform", "screen", "keys"}},
    {"sim", {"platform", "ports", "files"}},
    {"draw", {"platform", "screen", "files"}},
    {"link", {"platform", "ports"}},
    {"settings", {}},
    {"form", {"platform", "screen", "keys", "draw", "settings"}},
    {"session", {"platform", "ports", "files", "link", "settings"}},
    {"shell", {"platform", "screen", "keys", "files", "draw", "settings", "form", "session"}},
    {"commands", {"platform", "ports", "files", "draw", "settings", "session"}},
    {"launcher", {"shell", "commands", "session", "platform", "ports", "screen", "keys", "files", "window", "sim"}},
};

struct include_line {
    std::string file;
    int line;
    std::string target;
};

std::vector<include_line> includes_under(const fs::path& src) {
    std::vector<include_line> out;
    const std::regex inc(R"(^\s*#\s*include\s*"([^"]+)\")");
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        const auto ext = e.path().extension();
        if (ext != ".cpp" && ext != ".hpp" && ext != ".h") continue;
        std::ifstream in(e.path());
        std::string l;
        for (int n = 1; std::getline(in, l); ++n) {
            std::smatch m;
            if (std::regex_search(l, m, inc))
                out.push_back({fs::relative(e.path(), src).string(), n, m[1].str()});
        }
    }
    return out;
}

// The folder a file under src/ belongs to; main.cpp is the launcher's.
std::string folder_of(const std::string& rel) {
    const auto slash = rel.find('/');
    return slash == std::string::npos ? "launcher" : rel.substr(0, slash);
}

}  // namespace

TEST(Layers, EveryIncludeRunsWithTheLayers) {
    const auto incs = includes_under(fs::path(PAGERID_SOURCE_DIR) / "src");
    ASSERT_GT(incs.size(), 100u) << "the sources were not found";
    for (const auto& i : incs) {
        const std::string from = folder_of(i.file);
        ASSERT_TRUE(allowed.count(from)) << i.file << ": a folder the layers do not name";
        const auto slash = i.target.find('/');
        ASSERT_NE(slash, std::string::npos)
            << i.file << ":" << i.line << ": include \"" << i.target << "\" by its folder";
        const std::string to = i.target.substr(0, slash);
        EXPECT_TRUE(to == from || allowed.at(from).count(to))
            << i.file << ":" << i.line << ": " << from << " may not include " << i.target;
    }
}

TEST(Layers, EveryFolderUnderSrcIsALayer) {
    for (const auto& e : fs::directory_iterator(fs::path(PAGERID_SOURCE_DIR) / "src")) {
        if (!e.is_directory()) continue;
        EXPECT_TRUE(allowed.count(e.path().filename().string())) << e.path();
    }
}
