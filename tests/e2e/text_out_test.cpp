// Text out in the user's encoding, on the built program: the journal's text
// columns in UTF-8 for a spreadsheet, read's text in the locale's character
// set, JSON in UTF-8 always, and journal rows of an earlier version still
// putting their pager back.
#include <gtest/gtest.h>

#include <cstdio>

#include "support/command_bench.hpp"
#include "support/gb_locale.hpp"

using namespace pagerid;
namespace fs = std::filesystem;

namespace {

using bench = test::command_bench;

// A pager with Chinese on its first slogan line: 啊阿 then HELLO.
test::pager_words_t chinese_pager() {
    test::pager_words_t w = test::good_pager();
    // GB2312 bytes: two characters of two bytes, " HELLO" and ten blanks, 20 bytes in all.
    const unsigned char line[20] = {0xB0, 0xA1, 0xB0, 0xA2, ' ', 'H', 'E', 'L', 'L', 'O',
                                    ' ',  ' ',  ' ',  ' ',  ' ', ' ', ' ', ' ', ' ', ' '};
    // The earlier byte goes into the high half: B0 A1 makes word 17 0xB0A1, and the blank and H
    // make word 19 0x2048.
    for (int i = 0; i < 10; ++i) w[std::size_t(17 + i)] = std::uint16_t(line[2 * i] << 8 | line[2 * i + 1]);
    return w;
}

// The code stands in shell single quotes, so it must not contain one. Python's errors come back in
// the same string and show up in the failed comparison.
std::string run_python(const fs::path& dir, const std::string& code) {
    const std::string cmd = "cd '" + dir.string() + "' && python3 -c '" + code + "' 2>&1";
    return test::shell_output(cmd);
}

}  // namespace

TEST(TextOut, TheJournalIsUtf8ThatPythonsCsvReadsAsText) {
    bench b;
    b.put("pager.bin", test::pager_bytes(chinese_pager()));
    ASSERT_EQ(b.run({"read", "--writer=sim:pager.bin"}).status, 0);
    const std::string got = run_python(
        b.dir.path(), "import csv; r = list(csv.DictReader(open(\"pagerid-journal.csv\", encoding=\"utf-8\", "
                      "newline=\"\"))); print(r[0][\"SLOGAN 1\"] == \"\\u554a\\u963f HELLO\", r[0][\"outcome\"])");
    EXPECT_EQ(got, "True read ok\n");
}

TEST(TextOut, ReadPrintsTextInTheLocalesCharacterSetAndJsonInUtf8) {
    bench b;
    b.put("pager.bin", test::pager_bytes(chinese_pager()));
    std::string why;
    const fs::path loc = b.dir.path() / "locale";
    fs::create_directory(loc);
    // A machine that cannot build the GB locale skips this test with the reason; the GB runs below
    // would mean nothing there.
    if (!test::make_gb_locale(loc, why)) GTEST_SKIP() << why;
    const auto gb = test::run_pagerid(b.dir.path(), {"read", "--writer=sim:pager.bin", "--journal=none"},
                                      test::gb_locale_env(loc));
    ASSERT_EQ(gb.status, 0) << gb.err;
    EXPECT_NE(gb.out.find("SLOGAN 1    \xB0\xA1\xB0\xA2 HELLO\n"), std::string::npos) << gb.out;
    // The same GB locale as the run above, so only --json can account for the change to UTF-8.
    const auto js = test::run_pagerid(b.dir.path(), {"read", "--writer=sim:pager.bin", "--journal=none", "--json"},
                                      test::gb_locale_env(loc));
    ASSERT_EQ(js.status, 0) << js.err;
    EXPECT_NE(js.out.find("\"SLOGAN 1\": \"\xE5\x95\x8A\xE9\x98\xBF HELLO\""), std::string::npos) << js.out;
    // The same pager as plain text again, now under a UTF-8 locale: the two characters take three
    // bytes each where the GB run printed two.
    const auto utf8 = test::run_pagerid(b.dir.path(), {"read", "--writer=sim:pager.bin", "--journal=none"},
                                        {"LC_ALL=C.UTF-8"});
    EXPECT_NE(utf8.out.find("SLOGAN 1    \xE5\x95\x8A\xE9\x98\xBF HELLO\n"), std::string::npos) << utf8.out;
}

// A row as the journal has always written it restores the same chip.
TEST(TextOut, ARowOfAnEarlierJournalStillPutsItsPagerBack) {
    bench b;
    std::string fixed;
    // Each word becomes four hex digits with leading zeros, so 64 words make one unbroken string
    // of 256 digits; a shorter word would shift all that follow.
    for (std::uint16_t w : chinese_pager()) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", unsigned(w));
        fixed += hex;
    }
    // The text column says only "HE" where the image holds "HELLO". The row can give back the
    // right pager only if the write takes the image column and not the readable ones.
    b.put("pagerid-journal.csv",
          "time,operation,outcome,detail,link,ADDRESS 1,ADDRESS 1 ON,ADDRESS 2,ADDRESS 2 ON,ADDRESS 3,ADDRESS 3 ON,"
          "ADDRESS 4,ADDRESS 4 ON,BAUD RATE,POLARITY,HANDWRITE,MESG MODE,ANTE MODE,INC MODE,LANGUAGE,SLOGAN 1,"
          "SLOGAN 2,SLOGAN 3,SLOGAN 4,image\r\n"
          "2026-12-20T09:00:00+01:00,write,write ok,,standard,12345,on,0,off,0,off,0,off,2400bps,INVERT,DISABLE,"
          "NUMERIC,NOT DISPLAY,1 ADDR INC 1,LATIN,\xE5\x95\x8A\xE9\x98\xBF HE,,,," + fixed + "\r\n");
    // Row 1 is the first row after the header line.
    const auto r = b.run({"write", "--writer=sim:pager.bin", "--journal-row=1"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares the whole image, so a pager rebuilt from the shortened text column would fail here.
    EXPECT_EQ(b.file("pager.bin"), test::bytes_of(chinese_pager()));
}
