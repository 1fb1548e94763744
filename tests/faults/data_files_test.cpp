// The built program with damaged or odd data files: a font file that is
// short, empty or not a file, and slogan files that are huge, binary or not
// a file.
// Each must start, draw what it can and end in order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <random>
#include <sstream>

#include "screen/png_image.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

// The slogan lines as the log shows them drawn (text 460 110/130/150/170 in
// white), the \xHH escapes undone; the last drawing of each line wins.
std::array<std::string, 4> drawn_slogan(const std::string& log) {
    std::array<std::string, 4> lines;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        for (int n = 0; n < 4; ++n) {
            const std::string head = "text 460 " + std::to_string(110 + 20 * n) + " 15 \"";
            if (l.rfind(head, 0) != 0 || l.back() != '"') continue;
            const std::string q = l.substr(head.size(), l.size() - head.size() - 1);
            std::string s;
            for (std::size_t i = 0; i < q.size(); ++i) {
                if (q[i] == '\\' && i + 3 < q.size() && q[i + 1] == 'x') {
                    s += static_cast<char>(std::stoi(q.substr(i + 2, 2), nullptr, 16));
                    i += 3;
                } else {
                    s += q[i];
                }
            }
            lines[std::size_t(n)] = s;
        }
    }
    return lines;
}

struct shot {
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    int at(int x, int y) const { return px[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }
    // Any pixel of colour c in the box.
    bool ink(int x1, int y1, int x2, int y2, int c) const {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if (at(x, y) == c) return true;
        return false;
    }
};

shot read_shot(const fs::path& p) {
    shot s;
    std::array<std::uint32_t, 16> pal{};
    std::string err;
    EXPECT_TRUE(read_indexed_png(p.string(), s.px, s.w, s.h, pal, err)) << err;
    if (s.px.size() != std::size_t(640) * 480) s = {std::vector<std::uint8_t>(640 * 480, 0), 640, 480};
    return s;
}

test::run_result run_to_exit(const fs::path& dir) {
    return test::run_pagerid(dir, {"--video=headless", "--writer=sim", "--keys=ESC Y", "--log=l.txt",
                                   "--screenshot=s.png"});
}

}  // namespace

// Slogan line 1 is A B, the pair A1 A1 (record 0, offset 0), the pair B0 A1
// (record 1410, offset 45120), C D. A pair whose record the font file does
// not hold in full draws nothing, and the pen moves on all the same.
TEST(DamagedFont, MissingRecordsDrawNothingAndThePenMovesOn) {
    const std::vector<std::uint8_t> ink32(32, 0xFF);  // one solid glyph
    struct row {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool first_glyph, second_glyph;
    };
    const row rows[] = {
        {"empty", [](const fs::path& p) { test::write_file(p, ""); }, false, false},
        {"five bytes", [](const fs::path& p) { test::write_file(p, "\xFF\xFF\xFF\xFF\xFF"); }, false, false},
        {"31 bytes of record 0", [](const fs::path& p) { test::write_file(p, std::string(31, '\xFF')); },
         false, false},
        {"record 0 only", [&](const fs::path& p) { test::write_file(p, ink32); }, true, false},
        {"up to one byte short of record 1410",
         [](const fs::path& p) { test::write_file(p, std::string(45120 + 31, '\xFF')); }, true, false},
        {"both records", [](const fs::path& p) { test::write_file(p, std::string(45120 + 32, '\xFF')); },
         true, true},
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        test::scoped_tempdir dir;
        rw.make(dir.path() / "hzk16");
        test::write_file(dir.path() / "slogan.txt", "AB\xA1\xA1\xB0\xA1" "CD\r\n");
        const auto r = run_to_exit(dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const shot s = read_shot(dir.path() / "s.png");
        // The panel is blue (1); the line's text is white (15), letters at y 114..121.
        EXPECT_TRUE(s.ink(460, 114, 475, 121, 15)) << "A B";
        EXPECT_EQ(s.ink(476, 110, 491, 125, 15), rw.first_glyph) << "A1 A1 at x 476";
        EXPECT_EQ(s.ink(494, 110, 509, 125, 15), rw.second_glyph) << "B0 A1 at x 494";
        if (!rw.first_glyph) {
            EXPECT_EQ(s.at(476, 110), 1);
        }
        EXPECT_TRUE(s.ink(512, 114, 519, 121, 15)) << "C at x 512: the pen moved 18 for each pair";
        EXPECT_TRUE(s.ink(520, 114, 527, 121, 15)) << "D at x 520";
        EXPECT_FALSE(s.ink(528, 110, 630, 125, 15)) << "nothing after D";
        // The form itself is all there: the title bar and the last label.
        EXPECT_EQ(s.at(2, 2), 7);
        EXPECT_NE(test::slurp(dir.path() / "l.txt").find("text 229 170 10 \"LANGUAGE \""), std::string::npos);
    }
}

// Slogan files the loader must get through quickly whatever their size and
// bytes: it reads no further than the end of the fourth line, and a line
// longer than 20 bytes is read to its end byte by byte.
TEST(OddSloganFile, FourLinesOfTwentyBytesWhateverTheFile) {
    constexpr off_t fifty_mb = 50 * 1024 * 1024;
    struct row {
        const char* what;
        std::function<void(const fs::path&)> make;
        const char* line1;  // null: only the shape is known
    };
    const row rows[] = {
        {"50 MB, one line of NUL bytes after the first (sparse)",
         [](const fs::path& p) {
             test::write_file(p, "FIRST LINE\r\n");
             ASSERT_EQ(::truncate(p.c_str(), fifty_mb), 0);
         },
         "FIRST LINE          "},
        {"50 MB of random bytes with NUL, 0x1A and lone CRs, no LF",
         [](const fs::path& p) {
             std::mt19937 rng(7);
             std::vector<std::uint8_t> chunk(1 << 20);
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             ASSERT_GE(fd, 0);
             for (off_t done = 0; done < fifty_mb; done += off_t(chunk.size())) {
                 for (auto& b : chunk) {
                     const auto v = static_cast<unsigned>(rng() % 300);
                     b = v >= 256 ? std::uint8_t(v % 3 == 0 ? 0x00 : v % 3 == 1 ? 0x1A : 0x0D)
                                  : std::uint8_t(v == 0x0A ? 0x0D : v);
                 }
                 ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), ssize_t(chunk.size()));
             }
             ::close(fd);
         },
         nullptr},
        {"50 MB with no line end at all",
         [](const fs::path& p) { test::write_file(p, std::string(std::size_t(fifty_mb), 'Q')); },
         "QQQQQQQQQQQQQQQQQQQQ"},
        {"binary head: NUL, 0x1A, lone CR, high bytes",
         [](const fs::path& p) {
             static constexpr char bytes[] = "\x00\x1A" "AB\rCD\x1A\x00\xFF\xFE\x80\r\r\r\r\r\r";
             test::write_file(p, std::string(bytes, sizeof bytes - 1));
         },
         "  AB                "},
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        test::scoped_tempdir dir;
        test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
        rw.make(dir.path() / "slogan.txt");
        const auto r = run_to_exit(dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = drawn_slogan(test::slurp(dir.path() / "l.txt"));
        for (int n = 0; n < 4; ++n) {
            const std::string& l = lines[std::size_t(n)];
            EXPECT_EQ(l.size(), 20u) << "line " << n + 1 << " drawn as \"" << l << "\"";
            for (unsigned char c : l) EXPECT_GE(c, 0x20) << "line " << n + 1;
        }
        if (rw.line1) {
            EXPECT_EQ(lines[0], rw.line1);
        }
    }
}

// A folder where a data file should be is a failed open, as a missing file
// is: no font ends the start with the font message, no slogan file leaves
// the lines as they start.
TEST(DataFileFolder, IsAFailedOpenAsAMissingFileIs) {
    for (const char* name : {"hzk16", "slogan.txt"}) {
        SCOPED_TRACE(name);
        test::run_result with_folder, missing;
        std::string folder_log, missing_log;
        for (bool folder : {true, false}) {
            test::scoped_tempdir dir;
            if (std::string_view(name) != "hzk16") test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
            if (folder) fs::create_directory(dir.path() / name);
            (folder ? with_folder : missing) = run_to_exit(dir.path());
            (folder ? folder_log : missing_log) = test::slurp(dir.path() / "l.txt");
        }
        EXPECT_EQ(with_folder.status, missing.status);
        EXPECT_EQ(with_folder.out, missing.out);
        EXPECT_EQ(folder_log, missing_log);
    }
    // And what the missing files give, so the comparison means something.
    test::scoped_tempdir dir;
    const auto r = run_to_exit(dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("hanziku.dat file dont open !!"), std::string::npos) << r.out;
}
