// slogan.txt as editors save it, through the built program into the
// simulated pager: what F3 (or write --settings) puts into words 17..56,
// what the user is told on standard error, and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "settings/settings_file.hpp"
#include "support/gb_locale.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

// Fills a slogan line with blanks to its full 20 bytes, as the pager holds it: "A" becomes A and
// 19 blanks. Anything longer would be cut without a word, so expected texts have to be 20 bytes or
// fewer.
std::string pad(std::string s) {
    s.resize(20, ' ');
    return s;
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Keeps each byte as it is, NUL, CR and bytes above 0x7F included, so that the slogan text can be
// compared in its file encoding.
std::string slurp_bytes(const fs::path& p) {
    const auto b = test::read_file(p);
    return std::string(b.begin(), b.end());
}

// The four slogan lines of a simulated pager's file, 20 bytes each.
std::vector<std::string> slogan_words(const fs::path& pager) {
    const auto words = test::pager_words(test::read_file(pager));
    std::vector<std::string> lines(4);
    for (std::size_t n = 0; n < 4; ++n)
        for (std::size_t i = 0; i < 10; ++i) {
            // Line n takes ten words from 17 + 10n: words 17 to 26 for the first line and 47 to 56
            // for the last. The high byte is the earlier character, so 0x4845 gives "HE".
            const std::uint16_t w = words[17 + 10 * n + i];
            lines[n] += static_cast<char>(w >> 8);
            lines[n] += static_cast<char>(w & 0xFF);
        }
    return lines;
}

enum class locale { utf8, c, gb };

// The environment of a run under loc; the GB locale is built in gb_dir.
std::vector<std::string> env_of(locale loc, const fs::path& gb_dir) {
    switch (loc) {
        case locale::utf8: return {"LC_ALL=C.UTF-8"};
        case locale::c: return {"LC_ALL=C"};
        case locale::gb: return test::gb_locale_env(gb_dir);
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return {};
}

// Builds the GB locale once for a whole test. A constructor cannot use ASSERT, so it records the
// result in ok and the test asserts on that before any run. The object has to stay alive as long
// as runs use the locale in its directory.
struct gb_locale_dir {
    gb_locale_dir() {
        std::string why;
        ok = test::make_gb_locale(dir.path(), why);
        EXPECT_TRUE(ok) << why;
    }
    test::scoped_tempdir dir;
    bool ok = false;
};

const std::string bom = "\xEF\xBB\xBF";
const std::string a_gb = "\xB0\xA1";                                       // 啊
// The same character takes 2 bytes in GB2312 and 3 in UTF-8, and the 20-byte limit counts the
// GB2312 ones. After 18 letters it makes 21 bytes in the file but 20 in the pager, so it fits;
// after 19 letters it would need 21 and is dropped whole.
const std::string zhong_gb = "\xD6\xD0", zhong_utf8 = "\xE4\xB8\xAD";      // 中
const std::string wen_gb = "\xCE\xC4", wen_utf8 = "\xE6\x96\x87";          // 文
// A hex escape in C++ runs on over every hex digit that follows, so a letter from A to F straight
// after one needs a split literal, as in the 4-byte character row.
const std::string cafe_utf8 = "Caf\xC3\xA9 M\xC3\xBCller";                 // also GB2312: Caf茅 M眉ller
// Both spellings are 13 bytes long and differ only in the two accented letters, so the wrong
// reading shows in the bytes and not in the length.
const std::string cafe_gb = "Caf\xA8\xA6 M\xA8\xB9ller";
// Standard error is compared as a whole, so these texts must match the program's messages to the
// last character, newline included.
const std::string both_read_utf8 =
    "pagerid: slogan.txt: valid as UTF-8 and as GB2312: read as UTF-8, the locale's character set "
    "(--slogan-encoding=gb2312 reads it as GB2312)\n";
const std::string both_read_gb =
    "pagerid: slogan.txt: valid as UTF-8 and as GB2312: read as GB2312, the locale's character set "
    "(--slogan-encoding=utf-8 reads it as UTF-8)\n";
// Ends with a newline because the rows add the message about the line and its bytes after it.
const std::string neither =
    "pagerid: slogan.txt: neither UTF-8 nor GB2312: read as GB2312, an invalid byte made a blank\n";

// The two counts differ once a character takes two bytes: 11 GB2312 characters are cut after
// character 10, at 20 bytes. The byte count can also be 19, when a two-byte character would have
// straddled the limit.
std::string cut_line(int line, int chars, int bytes) {
    std::string s = "pagerid: slogan.txt line ";
    s += std::to_string(line);
    s += ": longer than the pager's 20 bytes: cut after character ";
    s += std::to_string(chars);
    s += " (" + std::to_string(bytes) + " bytes), the rest left out\n";
    return s;
}

}  // namespace

TEST(SloganFile, WhatThePagerGetsAndWhatIsSaid) {
    gb_locale_dir gb;
    ASSERT_TRUE(gb.ok);
    const std::string fixture =
        slurp_bytes(fs::path(PAGERID_SOURCE_DIR) / "tests" / "fixtures" / "slogan_gb2312.txt");
    ASSERT_FALSE(fixture.empty());
    // The second and third lines are exactly 20 bytes, the most that fits, so the fixture rows
    // also show that a full line brings no message about cutting.
    const std::string fixture_lines[4] = {"KORVANE \xD6\xD0\xCE\xC4", repeat(zhong_gb + wen_gb, 5),
                                          "LINE 3 LATIN 20 BYTE", wen_gb + " 4"};
    // The lines l1 to l4 are the GB2312 bytes expected in the pager, without the blanks that fill
    // them up. The field err is everything expected on standard error, so an empty one means the
    // program must say nothing.
    struct row {
        const char* what;
        std::string file;
        std::vector<std::string> args;
        locale loc;
        std::string l1, l2, l3, l4;
        std::string err;
    };
    // In auto, a file valid in one encoding only is read in that one; if valid in both, the locale
    // decides, and the C locale counts as UTF-8; if valid in neither, it is read as GB2312. A byte
    // order mark settles on UTF-8 even when the rest is not. Each invalid byte becomes its own
    // blank, so C0 80 | ED A0 80 gives two blanks, the bar and three blanks, while a valid
    // character that GB2312 lacks gives one. The NUL row passes its length, 7, because a plain
    // literal would end at the NUL.
    const std::vector<row> rows = {
        {"the CR LF GB2312 fixture under a GB locale", fixture, {}, locale::gb, fixture_lines[0],
         fixture_lines[1], fixture_lines[2], fixture_lines[3], ""},
        {"the fixture read as GB2312", fixture, {"--slogan-encoding=gb2312"}, locale::utf8, fixture_lines[0],
         fixture_lines[1], fixture_lines[2], fixture_lines[3], ""},
        {"the fixture in auto under a UTF-8 locale: it is no UTF-8", fixture, {}, locale::utf8, fixture_lines[0],
         fixture_lines[1], fixture_lines[2], fixture_lines[3], ""},
        {"19 bytes and a GB2312 character", "ABCDEFGHIJKLMNOPQRS" + a_gb + "\r\nNEXT\r\n", {}, locale::utf8,
         "ABCDEFGHIJKLMNOPQRS", "NEXT", "", "", cut_line(1, 19, 19)},
        {"21 ASCII bytes", "ABCDEFGHIJKLMNOPQRSTU\n", {}, locale::utf8, "ABCDEFGHIJKLMNOPQRST", "", "", "",
         cut_line(1, 20, 20)},
        {"11 GB2312 characters", repeat(a_gb, 11) + "\r\n", {}, locale::gb, repeat(a_gb, 10), "", "", "",
         cut_line(1, 10, 20)},
        {"Latin UTF-8 under a UTF-8 locale", cafe_utf8 + "\n", {}, locale::utf8, cafe_gb, "", "", "",
         both_read_utf8},
        {"Latin UTF-8 under the C locale", cafe_utf8 + "\n", {}, locale::c, cafe_gb, "", "", "", both_read_utf8},
        {"Latin UTF-8 under a GB locale", cafe_utf8 + "\n", {}, locale::gb, cafe_utf8, "", "", "", both_read_gb},
        {"Latin UTF-8 read as UTF-8 under a GB locale", cafe_utf8 + "\n", {"--slogan-encoding=utf-8"}, locale::gb,
         cafe_gb, "", "", "", ""},
        {"a 4-byte character", "A\xF0\x9F\x98\x80" "B\n", {}, locale::utf8, "A B", "", "", "",
         "pagerid: slogan.txt line 1: a character GB2312 lacks made a blank: U+1F600 at character 2\n"},
        {"a 3-byte character across file byte 20 that fits", std::string(18, 'x') + zhong_utf8 + "\n", {},
         locale::utf8, std::string(18, 'x') + zhong_gb, "", "", "", ""},
        {"a 3-byte character that does not fit", std::string(19, 'x') + zhong_utf8 + "\nB", {}, locale::utf8,
         std::string(19, 'x'), "B", "", "", cut_line(1, 19, 19)},
        {"a byte order mark only", bom, {}, locale::gb, "", "", "", "", ""},
        {"a byte order mark and GB2312", bom + a_gb + "\r\nOK\r\n", {}, locale::utf8, "  ", "OK", "", "",
         "pagerid: slogan.txt: starts with a UTF-8 byte order mark but is not UTF-8: read as UTF-8, an invalid "
         "byte made a blank (it is valid GB2312: --slogan-encoding=gb2312 reads it so)\n"
         "pagerid: slogan.txt line 1: invalid UTF-8 bytes made blanks: 0xB0 at character 1, 0xA1 at "
         "character 2\n"},
        {"Latin-1", "Caf\xE9\n", {}, locale::utf8, "Caf ", "", "", "",
         neither + "pagerid: slogan.txt line 1: an invalid GB2312 byte made a blank: 0xE9 at character 4\n"},
        {"overlong NUL and a surrogate", "\xC0\x80|\xED\xA0\x80\n", {}, locale::utf8, "  |   ", "", "", "",
         neither + "pagerid: slogan.txt line 1: invalid GB2312 bytes made blanks: 0xC0 at character 1, 0x80 at "
                   "character 2, 0xED at character 4, 0xA0 at character 5, 0x80 at character 6\n"},
        {"NUL and TAB", std::string("N\0L\tT\r\n", 7), {}, locale::utf8, "N L T", "", "", "",
         "pagerid: slogan.txt line 1: control characters made blanks: NUL at character 2, TAB at character 4\n"},
        {"CR LF ends", "A\r\nB\r\nC\r\nD\r\nE\r\n", {}, locale::utf8, "A", "B", "C", "D", ""},
        {"LF ends", "A\nB\nC\nD\n", {}, locale::utf8, "A", "B", "C", "D", ""},
        {"CR ends", "A\rB\rC\rD\r", {}, locale::gb, "A", "B", "C", "D", ""},
        {"mixed ends", zhong_utf8 + "\r\n" + wen_utf8 + "\n\nD", {}, locale::gb, zhong_gb, wen_gb, "", "D", ""},
        {"mixed ends read as GB2312", "A\rB\nC\r\nD", {"--slogan-encoding=gb2312"}, locale::utf8, "A", "B", "C",
         "D", ""},
        {"no final line end", "ONE\r\nTWO", {}, locale::utf8, "ONE", "TWO", "", "", ""},
        {"a 10 MB file: one long UTF-8 line", repeat(wen_utf8, 10 * 1024 * 1024 / 3) + "\r\nSECOND\r\n", {},
         locale::utf8, repeat(wen_gb, 10), "SECOND", "", "", cut_line(1, 10, 20)},
    };
    // The checks are EXPECTs, so one bad row does not hide the others, and each row starts in an
    // empty directory with no pager file.
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        test::scoped_tempdir dir;
        // That is 282752 bytes, 32 for each place in GB2312's 94 by 94 table.
        test::write_file(dir.path() / "hzk16", std::string(32 * 94 * 94, '\0'));
        test::write_file(dir.path() / "slogan.txt", rw.file);
        // F3 writes the pager with the slogan just read, and ESC Y then leaves the program.
        // Without those last keys the run would not end on its own.
        std::vector<std::string> args = {"--video=headless", "--writer=sim:pager.bin", "--journal=none",
                                         "--keys=F3 ESC Y"};
        // The row's own options come after the shared ones; most rows have none and so test auto.
        args.insert(args.end(), rw.args.begin(), rw.args.end());
        const auto r = test::run_pagerid(dir.path(), args, env_of(rw.loc, gb.dir.path()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, rw.err);
        const auto lines = slogan_words(dir.path() / "pager.bin");
        EXPECT_EQ(lines[0], pad(rw.l1));
        EXPECT_EQ(lines[1], pad(rw.l2));
        EXPECT_EQ(lines[2], pad(rw.l3));
        EXPECT_EQ(lines[3], pad(rw.l4));
    }
}

// The value is refused before any key is carried out: F3 is in the script, yet no pager file may
// appear.
TEST(SloganFile, AnUnknownEncodingIsABadCommandLine) {
    test::scoped_tempdir dir;
    test::write_file(dir.path() / "hzk16", std::string(32, '\0'));
    const auto r = test::run_pagerid(
        dir.path(), {"--video=headless", "--writer=sim:pager.bin", "--slogan-encoding=latin1", "--keys=F3 ESC Y"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pagerid: --slogan-encoding takes auto, gb2312 or utf-8, not 'latin1'\nTry 'pagerid --help'.\n");
    EXPECT_FALSE(fs::exists(dir.path() / "pager.bin"));
}

// write --settings and verify --settings read slogan.txt as the form does:
// as asked, or as the locale says for a file valid both ways.
TEST(SloganFile, TheCommandWordsReadItAsTheFormDoes) {
    gb_locale_dir gb;
    ASSERT_TRUE(gb.ok);
    test::scoped_tempdir dir;
    // Words 17 to 56 stay zero, so the slogan the rows find in the pager can have come only from
    // slogan.txt.
    eeprom_image img{};
    // The low byte of word 0 and the high byte of word 1 join to 0x3039, which is 12345, the
    // address named in the message after the write.
    img[0] = 0x8030, img[1] = 0x3900;  // address 1: 12345, on
    img[8] = 0x5AA5;
    img[9] = 0x8010;
    img[10] = 0x9482;
    img[11] = 0x1234;
    img[12] = 0x4300;
    test::write_file(dir.path() / "foreign.set", settings_file_bytes(img));
    // This text is valid both as UTF-8 and as GB2312. With a file valid in only one of them, the
    // locale would make no difference and the auto rows would prove nothing.
    test::write_file(dir.path() / "slogan.txt", cafe_utf8 + "\r\n");
    const std::vector<std::string> write = {"write", "--writer=sim:pager.bin", "--settings=foreign.set",
                                            "--journal=none"};
    const std::vector<std::string> verify = {"verify", "--writer=sim:pager.bin", "--settings=foreign.set",
                                             "--journal=none"};
    // Takes the arguments by value, so write and verify stay unchanged for the next row. An empty
    // option is left out altogether, as it would otherwise reach the program as an empty argument.
    auto with = [](std::vector<std::string> args, const char* extra) {
        if (*extra) args.push_back(extra);
        return args;
    };
    struct row {
        const char* what;
        const char* option;
        locale loc;
        // What is said on standard error before the success line. It is empty when the option
        // names the encoding, for then there is no choice to report.
        std::string l1, said;
    };
    // The last row writes the encoding in capitals, while the other test gives it in small
    // letters; both spellings have to be taken.
    const row rows[] = {
        {"auto under a UTF-8 locale", "", locale::utf8, cafe_gb, both_read_utf8},
        {"auto under a GB locale", "", locale::gb, cafe_utf8, both_read_gb},
        {"asked as GB2312 under a UTF-8 locale", "--slogan-encoding=gb2312", locale::utf8, cafe_utf8, ""},
        {"asked as UTF-8 under a GB locale", "--slogan-encoding=UTF-8", locale::gb, cafe_gb, ""},
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        const auto env = env_of(rw.loc, gb.dir.path());
        auto r = test::run_pagerid(dir.path(), with(write, rw.option), env);
        // An ASSERT, because the two verify runs below compare against what this write left in
        // pager.bin.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, rw.said + "pagerid: written and verified (address 1 12345)\n");
        EXPECT_EQ(slogan_words(dir.path() / "pager.bin")[0], pad(rw.l1));
        // The same option and locale must give the same reading again, so verify finds no
        // difference.
        r = test::run_pagerid(dir.path(), with(verify, rw.option), env);
        EXPECT_EQ(r.status, 0) << r.err;
        // The other reading expects other words.
        const bool gb_words = rw.l1 == cafe_utf8;
        // Names the encoding that the write did not use, so the locale has no say in this run.
        const char* other = gb_words ? "--slogan-encoding=utf-8" : "--slogan-encoding=gb2312";
        r = test::run_pagerid(dir.path(), with(verify, other), env);
        EXPECT_EQ(r.status, 5) << r.err;
        // Word 17 is "Ca" in both readings. Word 18 holds the f and the first byte of the next
        // letter, 0x66C3 in one and 0x66A8 in the other, so it is the first to differ.
        EXPECT_NE(r.err.find("verify failed: word 18: "), std::string::npos) << r.err;
    }
}
