// slogan.txt as editors save it, through the built program into the pager:
// what F3 writes into words 17..56 is what the user typed.
#include <gtest/gtest.h>

#include <string>

#include "support/rig.hpp"
#include "support/run_binary.hpp"

using namespace pagerid;

namespace {

struct slogan_run {
    test::run_result r;
    std::string lines[4];  // the 20 bytes of each line in the pager
};

// Writes file as slogan.txt, presses F3 and reads the slogan words back from
// the simulated pager.
slogan_run write_with(const std::string& file) {
    test::scoped_tempdir dir;
    test::write_file(dir.path() / "hzk16", std::string(32 * 94 * 94, '\0'));
    test::write_file(dir.path() / "slogan.txt", file);
    slogan_run out;
    out.r = test::run_pagerid(dir.path(),
                              {"--video=headless", "--writer=sim:pager.bin", "--journal=none", "--keys=F3 ESC Y"});
    const auto words = test::pager_words(test::read_file(dir.path() / "pager.bin"));
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < 10; ++i) {
            const std::uint16_t w = words[std::size_t(17 + 10 * n + i)];
            out.lines[n] += static_cast<char>(w >> 8);
            out.lines[n] += static_cast<char>(w & 0xFF);
        }
    return out;
}

std::string pad(std::string s) {
    s.resize(20, ' ');
    return s;
}

}  // namespace

TEST(SloganFile, LfEndsAsALinuxEditorSavesThem) {
    const auto s = write_with("HELLO\nWORLD\n");
    ASSERT_EQ(s.r.status, 0) << s.r.err;
    EXPECT_EQ(s.lines[0], pad("HELLO"));
    EXPECT_EQ(s.lines[1], pad("WORLD")) << "no byte after a line end is lost";
    EXPECT_EQ(s.lines[2], pad(""));
    EXPECT_EQ(s.r.err, "");
}

TEST(SloganFile, ADosFileGoesInUnchanged) {
    // GB2312 and Latin with CR LF ends, a long line cut at 20 bytes, a split
    // hanzi kept as its first byte, as the DOS program had them.
    const std::string zhongwen = "\xD6\xD0\xCE\xC4";
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "\xB0\xA1";
    const auto s = write_with("KORVANE " + zhongwen + "\r\nX" + ten + "\r\nLINE 3 IS LONGER THAN TWENTY\r\n\r\n");
    ASSERT_EQ(s.r.status, 0) << s.r.err;
    EXPECT_EQ(s.lines[0], pad("KORVANE " + zhongwen));
    EXPECT_EQ(s.lines[1], "X" + ten.substr(0, 19));
    EXPECT_EQ(s.lines[2], "LINE 3 IS LONGER THA");
    EXPECT_EQ(s.lines[3], pad(""));
    EXPECT_EQ(s.r.err, "") << "a GB2312 file is taken as it is, silently";
}

TEST(SloganFile, Utf8IsWrittenAsGb2312AndACutLineIsSaidOnce) {
    // 你好 / 中文 ten times, which does not fit: ten characters of 20 in GB2312
    // fill the line, the rest is left out whole.
    std::string zw10, zw_gb10;
    for (int i = 0; i < 5; ++i) zw10 += "\xE4\xB8\xAD\xE6\x96\x87", zw_gb10 += "\xD6\xD0\xCE\xC4";
    const auto s = write_with("\xE4\xBD\xA0\xE5\xA5\xBD!\nA" + zw10 + "\n");
    ASSERT_EQ(s.r.status, 0) << s.r.err;
    EXPECT_EQ(s.lines[0], pad("\xC4\xE3\xBA\xC3!"));
    EXPECT_EQ(s.lines[1], "A" + zw_gb10.substr(0, 18) + " ") << "the tenth character is left out, not halved";
    const std::string warn = "pagerid: slogan.txt line 2 ";
    EXPECT_EQ(s.r.err.find(warn), 0u) << s.r.err;
    EXPECT_EQ(s.r.err.find(warn, 1), std::string::npos) << "said once: " << s.r.err;
    EXPECT_EQ(s.r.err.find("line 1"), std::string::npos) << s.r.err;
}
