/*
 * Runs the built font tool as a child process and checks its exit status, its messages and the
 * font file it leaves. Each test works in its own temporary folder, calls mkhzk16 and reads the
 * output back, with offset and record picking single glyphs out of it. Paths are relative, so the
 * folder comes before the first file written.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/rig.hpp"

namespace fs = std::filesystem;
using pagerid::test::read_file;
using pagerid::test::scoped_tempdir;
using pagerid::test::write_file;

namespace {

// 87 rows of 94 cells, 32 bytes to a cell of 16 x 16 dots: 261,696 bytes.
constexpr std::size_t font_size = 87 * 94 * 32;
const fs::path fixture = fs::path(PAGERID_SOURCE_DIR) / "tests/fixtures/mini_unifont.hex";

struct result {
    int status;
    std::string err;
};

// Runs mkhzk16 in the current folder with the arguments as one shell word each.
result mkhzk16(const std::vector<std::string>& args) {
    // Single quotes keep spaces in a path within one argument, so no argument may hold a single
    // quote itself.
    std::string cmd = "'" + std::string(PAGERID_MKHZK16) + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " >mkhzk16.out 2>mkhzk16.err";
    const int st = std::system(cmd.c_str());
    const auto err = read_file("mkhzk16.err");
    // Both capture files go before the return, since the directory listing in a later test must
    // find the font alone.
    fs::remove("mkhzk16.out");
    fs::remove("mkhzk16.err");
    // system gives a wait status, not an exit code; -1 stands for a shell that did not exit
    // normally.
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, std::string(err.begin(), err.end())};
}

// Rows and cells both count from 0xA1: D6 D0 is row 53, cell 47, so (53 * 94 + 47) * 32 = 160,928.
std::size_t offset(int hi, int lo) { return std::size_t(((hi - 0xA1) * 94 + (lo - 0xA1)) * 32); }

std::vector<std::uint8_t> record(const std::vector<std::uint8_t>& font, int hi, int lo) {
    const auto at = font.begin() + std::ptrdiff_t(offset(hi, lo));
    return {at, at + 32};
}

// 32 bytes from 64 hex digits.
std::vector<std::uint8_t> bytes_of(const std::string& hex) {
    std::vector<std::uint8_t> b;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

}  // namespace

TEST(Mkhzk16, PutsEachGlyphAtItsGb2312Record) {
    scoped_tempdir dir;
    const auto r = mkhzk16({fixture.string(), "font"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto font = read_file("font");
    ASSERT_EQ(font.size(), font_size);

    // U+3000 (A1 A1): a diagonal from the top-left dot.
    std::vector<std::uint8_t> diagonal(32, 0);
    // One dot a row, two bytes a row: rows 0 to 7 use the left byte, rows 8 to 15 the right. Row 9
    // sets byte 19 to 0x40.
    for (int row = 0; row < 16; ++row)
        diagonal[std::size_t(2 * row + (row >= 8))] = std::uint8_t(0x80 >> (row % 8));
    EXPECT_EQ(record(font, 0xA1, 0xA1), diagonal);

    // U+4E2D (D6 D0), at offset 160,928.
    ASSERT_EQ(offset(0xD6, 0xD0), 160928u);
    EXPECT_EQ(record(font, 0xD6, 0xD0),
              bytes_of("01000100010001003FF8210821082108210821083FF821080100010001000100"));

    // U+0101 (A8 A1) is half width: an 8 x 16 box moved 4 dots right.
    std::vector<std::uint8_t> box;
    // A row of 0xFF moved 4 dots right straddles both bytes as 0F F0, and the side dots 0x81
    // become 08 10.
    for (int row = 0; row < 16; ++row) {
        const bool edge = row == 0 || row == 15;
        box.push_back(edge ? 0x0F : 0x08);
        box.push_back(edge ? 0xF0 : 0x10);
    }
    EXPECT_EQ(record(font, 0xA8, 0xA1), box);

    // Everything else is blank: codes missing from the .hex (B0 A1), a glyph
    // too wide for the cell (U+FF01 at A3 A1), codes GB2312 leaves empty.
    std::size_t inked_records = 0;
    // Counting inked records also catches a glyph written to a wrong place: the three checked
    // above must be the only ones.
    for (std::size_t i = 0; i < font.size(); i += 32) {
        bool any = false;
        for (std::size_t k = i; k < i + 32; ++k) any = any || font[k] != 0;
        inked_records += any;
    }
    EXPECT_EQ(inked_records, 3u);
}

TEST(Mkhzk16, ReplacesTheOutputWholeAndLeavesNoTemporaryFile) {
    scoped_tempdir dir;
    write_file("hzk16", "an older font");
    const auto r = mkhzk16({fixture.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file("hzk16").size(), font_size);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"hzk16"});
}

TEST(Mkhzk16, FailsClearlyAndKeepsTheOldFont) {
    scoped_tempdir dir;
    write_file("bad.hex", "0041:0000000018242442427E424242420000\n\n3000-not a glyph line\n");
    struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"missing.hex", "hzk16"}, 1, "cannot open missing.hex"},
        {{"bad.hex", "hzk16"}, 1, "bad.hex:3:"},
        {{fixture.string(), "no-such-dir/hzk16"}, 1, "no-such-dir/hzk16"},
        {{"a", "b", "c"}, 2, "usage: mkhzk16"},
    };
    for (const auto& tc : cases) {
        write_file("hzk16", "old");
        const auto r = mkhzk16(tc.args);
        EXPECT_EQ(r.status, tc.status) << tc.says;
        EXPECT_NE(r.err.find(tc.says), std::string::npos) << r.err;
        const auto kept = read_file("hzk16");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "old") << tc.says;
    }
}

TEST(Mkhzk16, BuildsFromDebiansUnifontByDefault) {
    const fs::path unifont = "/usr/share/unifont/unifont.hex";
    if (!fs::exists(unifont)) GTEST_SKIP() << "the unifont package is not installed";
    scoped_tempdir dir;
    const auto r = mkhzk16({});  // the defaults: that file, ./hzk16
    ASSERT_EQ(r.status, 0) << r.err;
    const auto font = read_file("hzk16");
    ASSERT_EQ(font.size(), font_size);
    EXPECT_EQ(record(font, 0xD6, 0xD0),
              bytes_of("01000100010001003FF8210821082108210821083FF821080100010001000100"));
    // Blank in the real font, where the fixture has its diagonal.
    EXPECT_EQ(record(font, 0xA1, 0xA1), std::vector<std::uint8_t>(32, 0)) << "ideographic space";
}
