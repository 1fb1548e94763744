// slogan.txt into the four slogan lines: the lines, the reading chosen, the
// whole-character cut, and every change said.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "draw/slogan.hpp"
#include "settings/record.hpp"
#include "shell/shell.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

// Blanks are kept, so the result is 20 bytes long and expectations go through pad() first. A cell
// above 0xFF is reported before the cast, which would otherwise hide it: 0x0141 would come out as
// 'A'.
std::string line_of(const settings_record& r, int n) {
    std::string s;
    for (int i = 0; i < 20; ++i) {
        const std::uint16_t c = r.welcome(n)[i];
        EXPECT_LE(c, 0xFF) << "line " << n << " place " << i;
        s += static_cast<char>(c);
    }
    return s;
}

// The same for lines straight from read_advert, before they go into a record. Each cell is
// narrowed to one byte, blanks included, so this result also compares with a padded string.
std::string line_of(const slogan_lines& w, std::size_t n) {
    std::string s;
    for (const std::uint16_t c : w[n]) s += static_cast<char>(c);
    return s;
}

// Fills with blanks up to the 20 places of a line: "HELLO" gets 15 of them. resize also shortens,
// so an expectation longer than 20 bytes would lose its end here without a word.
std::string pad(std::string s) {
    s.resize(20, ' ');
    return s;
}

// n counts whole sequences, not bytes: repeat(a_gb, 10) is 20 bytes, exactly one full line, and
// repeat(a_gb, 11) is the shortest run of that character that must be cut.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The parts one after the other (appended: GCC 12 warns of a restrict
// overlap, wrongly, in a literal + a string just made).
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    // The views may look into strings made in the call, such as repeat(...). Those live until the
    // full expression with the call ends, and out holds its own copy by then.
    for (const auto p : parts) out += p;
    return out;
}

// Lines that were in place before, so that a line left untouched shows.
settings_record filled() {
    settings_record r;
    for (int n = 0; n < 4; ++n)
        for (int i = 0; i < 20; ++i) r.welcome(n)[i] = 'Z';
    return r;
}

constexpr slogan_choice auto_utf8_locale{slogan_encoding::automatic, false};
constexpr slogan_choice auto_gb_locale{slogan_encoding::automatic, true};
// The two asked readings carry the locale flag that speaks against them: false with GB2312, true
// with UTF-8. A loader that let the locale override the asked reading would fail on text valid
// both ways.
constexpr slogan_choice as_gb2312{slogan_encoding::gb2312, false};
constexpr slogan_choice as_utf8{slogan_encoding::utf8, true};
// For inputs whose result must not depend on the reading; a test that needs a particular reading
// skips or picks among these.
constexpr slogan_choice every_choice[] = {auto_utf8_locale, auto_gb_locale, as_gb2312, as_utf8};

const std::string bom = "\xEF\xBB\xBF";
const std::string a_gb = "\xB0\xA1", a_utf8 = "\xE5\x95\x8A";        // 啊
// E4 B8 AD is no GB2312 text before a line end: E4 B8 makes a pair, but AD is left without a
// second byte. That makes this character the sample for files that are valid as UTF-8 only.
const std::string zhong_gb = "\xD6\xD0", zhong_utf8 = "\xE4\xB8\xAD";  // 中
const std::string wen_gb = "\xCE\xC4", wen_utf8 = "\xE6\x96\x87";      // 文
const std::string grin = "\xF0\x9F\x98\x80";                           // U+1F600, 4 bytes
// C3 A9 and C3 BC are each one UTF-8 character and also one GB2312 pair, so the bytes alone cannot
// decide the reading. Read as GB2312 they stay as they are; read as UTF-8 they become the A8 A6
// and A8 B9 of cafe_gb. Both forms are 13 bytes long, so only the byte values tell which reading
// was taken.
const std::string cafe_utf8 = "Caf\xC3\xA9 M\xC3\xBCller";             // also GB2312: Caf茅 M眉ller
const std::string cafe_gb = "Caf\xA8\xA6 M\xA8\xB9ller";

}  // namespace

// Line ends and the 20 places, the same in every reading for ASCII text.
TEST(Slogan, Lines) {
    struct row {
        const char* what;
        std::string file;
        std::string l1, l2, l3, l4;
    };
    // Expected lines are written without their trailing blanks. The row with control bytes gives
    // its length, 12, because a NUL inside would end the string early, and its literal is split so
    // that a hex escape does not swallow the letter after it: "\x01" "C" is two bytes.
    const row rows[] = {
        {"CR LF ends", "HELLO\r\nWORLD\r\n", "HELLO", "WORLD", "", ""},
        {"LF ends, as a Linux editor saves", "HELLO\nWORLD\nTHIRD\nFOURTH\n", "HELLO", "WORLD", "THIRD",
         "FOURTH"},
        {"CR ends", "AB\rCD\rEF\rGH", "AB", "CD", "EF", "GH"},
        {"mixed ends", "A\r\nB\nC\rD\r\n", "A", "B", "C", "D"},
        {"CR CR is two ends: an empty line between", "A\r\rB\r\n", "A", "", "B", ""},
        {"LF CR is two ends as well", "A\n\rB", "A", "", "B", ""},
        {"a long line with an LF end", "ABCDEFGHIJKLMNOPQRSTUVWXY\nNEXT\n", "ABCDEFGHIJKLMNOPQRST", "NEXT", "",
         ""},
        {"a long line ended by CR LF at the cap of what is read",
         std::string(96, 'L') + "\r\nNEXT", std::string(20, 'L'), "NEXT", "", ""},
        {"25 bytes: 20 kept, the rest dropped", "ABCDEFGHIJKLMNOPQRSTUVWXY\r\nNEXT\r\n",
         "ABCDEFGHIJKLMNOPQRST", "NEXT", "", ""},
        {"exactly 20 bytes", "ABCDEFGHIJKLMNOPQRST\r\nXY\r\n", "ABCDEFGHIJKLMNOPQRST", "XY", "", ""},
        {"19 bytes", "ABCDEFGHIJKLMNOPQRS\r\nXY", "ABCDEFGHIJKLMNOPQRS", "XY", "", ""},
        {"last line without an end", "A\r\nB\r\nC\r\nDDDD", "A", "B", "C", "DDDD"},
        {"end of file in the middle of line 2", "ONE\r\nTW", "ONE", "TW", "", ""},
        {"end of file where the LF would be", "ONE\r", "ONE", "", "", ""},
        {"TAB and other control bytes are blanks; DEL stays", std::string("A\tB\x01" "C\x1F" "D\0E\x1A" "F\x7F", 12),
         "A B C D E F\x7F", "", "", ""},
        {"a SUB as the file's last byte is its end mark", "A\r\nB\x1A", "A", "B", "", ""},
        {"a fifth line has no effect", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", "1", "2", "3", "4"},
        {"empty file", "", "", "", "", ""},
        {"only CR LF pairs", "\r\n\r\n\r\n\r\n\r\n", "", "", "", ""},
    };
    for (const auto& rw : rows)
        for (const auto& how : every_choice) {
            SCOPED_TRACE(testing::Message() << rw.what << ", reading " << int(how.asked) << " gb locale "
                                            << how.gb_locale);
            settings_record r = filled();
            r.set_welcome(read_advert(rw.file, how));
            EXPECT_EQ(line_of(r, 0), pad(rw.l1));
            EXPECT_EQ(line_of(r, 1), pad(rw.l2));
            EXPECT_EQ(line_of(r, 2), pad(rw.l3));
            EXPECT_EQ(line_of(r, 3), pad(rw.l4));
            // Nothing but the slogan lines is touched.
            settings_record rest = r;
            // Clearing the 80 slogan cells in a copy leaves only the other fields to compare, so
            // the check below fails if loading changed anything else in the record.
            for (int n = 0; n < 4; ++n)
                for (int i = 0; i < 20; ++i) rest.welcome(n)[i] = 0;
            EXPECT_EQ(rest, settings_record{});
        }
}

// The loader reads no further than the end of line 4, so a file of any size
// costs no more than its first four lines.
TEST(Slogan, StopsAfterTheFourthLine) {
    const std::string head = "L1\r\nL2\r\nL3\r\nL4\r";
    std::size_t calls = 0;
    settings_record r;
    // This form of read_advert takes its bytes from a callable that returns 0 to 255, or -1 at the
    // end.
    r.set_welcome(read_advert([&]() -> int {
        ++calls;
        // The cast keeps a byte of 0x80 or more from turning negative where char is signed; 0xFF
        // would then look like the -1 that means the end.
        if (calls <= head.size()) return static_cast<unsigned char>(head[calls - 1]);
        return calls < 1000000 ? 'X' : -1;  // a long tail, not an endless one
    }));
    EXPECT_EQ(calls, head.size());
    EXPECT_EQ(line_of(r, 3), pad("L4"));
}

TEST(Slogan, ReadsTheOpenStreamFromItsStart) {
    test::scoped_tempdir dir;
    test::write_file("slogan.txt", std::string_view("FIRST\r\nSECOND\r\n"));
    test::rig r;
    r.a.files.fp_txt.reset(std::fopen("slogan.txt", "rb"));
    ASSERT_TRUE(r.a.files.fp_txt);
    // Left at the end by an earlier read.
    while (std::fgetc(r.a.files.fp_txt.get()) != EOF) {
    }
    // The stream stands at its end with the end-of-file flag set, so the lines below can only
    // appear if load_slogan goes back to the start; otherwise they would all be blank.
    load_slogan(r.a);
    EXPECT_EQ(line_of(r.a.rec, 0), pad("FIRST"));
    EXPECT_EQ(line_of(r.a.rec, 1), pad("SECOND"));
    EXPECT_EQ(line_of(r.a.rec, 2), pad(""));
    EXPECT_TRUE(r.a.files.fp_txt) << "the stream stays open";
}

// Start-up reads the file as the platform's choice says.
TEST(Slogan, StartUpReadsAsThePlatformSays) {
    test::scoped_tempdir dir;
    test::write_file("slogan.txt", std::string_view(cafe_utf8));
    // The file is valid both ways, so each choice shows in the bytes: unchanged when read as
    // GB2312, converted when read as UTF-8. The first two pairs also show the asked reading
    // winning over an opposite locale flag.
    for (const auto& [how, want] : {std::pair{as_gb2312, cafe_utf8}, std::pair{as_utf8, cafe_gb},
                                    std::pair{auto_utf8_locale, cafe_gb}, std::pair{auto_gb_locale, cafe_utf8}}) {
        // A new rig for each choice, so that lines loaded in one round cannot pass for the result
        // of the next.
        test::rig r;
        // The choice has to be in the platform before load_slogan runs, as the call is given
        // nothing else that names a reading.
        r.pf.slogan = how;
        r.a.files.fp_txt.reset(std::fopen("slogan.txt", "rb"));
        ASSERT_TRUE(r.a.files.fp_txt);
        load_slogan(r.a);
        EXPECT_EQ(line_of(r.a.rec, 0), pad(want)) << int(how.asked) << " " << how.gb_locale;
    }
}

namespace {

// The rule the pager's CR LF files were made for: a line ends at the first
// CR or LF, and after lines 1..3 the one byte that follows is passed over as
// the LF of the pair; 20 bytes kept, control bytes shown as blanks.
slogan_lines skip_one_rule(const std::string& file) {
    slogan_lines w;
    // Blanks go in first, so lines the file never reaches, and places after a short line's end,
    // need no further care.
    for (auto& line : w) line.fill(0x20);
    std::size_t pos = 0;
    // At the end pos stays where it is and each further call gives -1 again, so the loop below may
    // go on asking for lines after the file has run out.
    auto next = [&]() -> int { return pos < file.size() ? static_cast<unsigned char>(file[pos++]) : -1; };
    for (int n = 0; n < 4; ++n) {
        // The byte is dropped unseen, which is right only when each line end is CR LF: in "A\nB"
        // it would drop the B. This rule is therefore a reference for CR LF files alone.
        if (n > 0) next();
        // i runs on past 20, so the rest of a long line is read and dropped up to its end and does
        // not spill into the next line.
        for (int i = 0;; ++i) {
            const int b = next();
            if (b == -1) break;
            // The line end itself is stored too when it falls within the 20 places. "AB\r\n" puts
            // 0x0D in the third place, and the pass at the end turns it into a blank.
            if (i < 20) w[std::size_t(n)][std::size_t(i)] = static_cast<std::uint16_t>(b);
            if (b == 0x0D || b == 0x0A) break;
        }
    }
    for (auto& line : w)
        for (auto& c : line)
            if (c < 0x20) c = 0x20;
    return w;
}

}  // namespace

// A GB2312 file with CR LF ends loads byte for byte, as read as GB2312 or
// under a GB locale; only a character that would be split at place 20 is
// left out, and each control byte and cut is said at its place.
TEST(Slogan, ACrLfGb2312FileLoadsByteForByte) {
    // The seed is fixed and the generator's values are used directly, without a library
    // distribution, so the same files come up on every run and a failing round can be repeated.
    std::mt19937 rng(2026);
    const auto fx = test::read_file(std::filesystem::path(PAGERID_SOURCE_DIR) / "tests/fixtures/slogan_gb2312.txt");
    const std::string fixture(fx.begin(), fx.end());
    // An empty fixture would give four blank lines on both sides and no warnings, and every check
    // below would pass without testing anything.
    ASSERT_FALSE(fixture.empty());
    for (const auto& how : every_choice) {
        // Read as UTF-8 the same bytes would be converted or blanked, so the byte-for-byte rule
        // does not apply. The automatic reading under a UTF-8 locale stays in: there the fixture
        // must be recognised as GB2312 by its bytes.
        if (how.asked == slogan_encoding::utf8) continue;
        slogan_report rep;
        EXPECT_EQ(read_advert(fixture, how, &rep), skip_one_rule(fixture));
        EXPECT_EQ(rep.read_as, slogan_encoding::gb2312);
        EXPECT_EQ(slogan_warnings(rep), "") << "the fixture goes in as it stands, silently";
    }

    for (int round = 0; round < 500; ++round) {
        // Each line as its characters: a GB2312 pair, a control byte or a
        // printable one.
        std::string f;
        // The expected report is built from the character list while the file is written, not by
        // decoding the file, so it does not share the loader's way of finding characters.
        slogan_report want;
        const int lines = int(rng() % 7);
        for (int n = 0; n < lines; ++n) {
            std::vector<std::string> chars(rng() % 32);
            for (auto& c : chars) {
                switch (rng() % 6) {
                    // The lead byte is 0xA1 to 0xF7 and the second 0xA1 to 0xFE, so each pair has
                    // a valid GB2312 form. The braces also fix the order of the two rng() calls,
                    // which the repeatable sequence depends on.
                    case 0: c = {char(0xA1 + rng() % 0x57), char(0xA1 + rng() % 0x5E)}; break;
                    // The length 4 is given because the text holds a NUL. CR and LF are not among
                    // these bytes, as either would end the line early and the expected report
                    // would no longer fit.
                    case 1: c = std::string("\t\0\x01\x1F", 4).substr(rng() % 4, 1); break;
                    default: c = std::string(1, char(0x20 + rng() % 0x5F)); break;
                }
                f += c;
            }
            // Lines are joined by CR LF; the last one gets an end about half of the time, so files
            // that stop in mid-line are covered too.
            if (n + 1 < lines || rng() % 2) f += "\r\n";
            if (n >= 4) continue;
            slogan_line_report& l = want.lines[std::size_t(n)];
            for (std::size_t k = 0; k < chars.size(); ++k) {
                // The first character that does not fit ends the line, even if a shorter one after
                // it would. With 19 bytes kept, a pair would make 21, so the line is cut after 19
                // bytes.
                if (l.kept_bytes + int(chars[k].size()) > 20) {
                    // A cut is reported only when something other than blanks is lost, so the
                    // whole remainder is looked through; one control byte in it is enough to count
                    // as a loss.
                    for (std::size_t j = k; j < chars.size(); ++j) l.cut = l.cut || chars[j] != " ";
                    break;
                }
                l.kept_bytes += int(chars[k].size());
                ++l.kept_chars;
                // kept_chars has already been raised, so the place reported counts from 1. Without
                // the cast a GB2312 lead byte would be negative where char is signed, and so would
                // pass for a control byte.
                if (static_cast<unsigned char>(chars[k][0]) < 0x20)
                    l.changes.push_back({slogan_change::kind::control, l.kept_chars,
                                         static_cast<unsigned char>(chars[k][0])});
            }
        }
        // What the pager shows of that rule: a lead byte at place 20 is no
        // character.
        slogan_lines expect = skip_one_rule(f);
        // Lead and second bytes are both 0x80 or more, so only walking from the start tells them
        // apart. At a lead byte the inner ++i steps onto its second byte; if that is already past
        // the line, the lead stood alone at place 20 and becomes a blank. With 19 letters and then
        // B0 A1, index 19 holds B0 and is blanked.
        for (auto& line : expect)
            for (std::size_t i = 0; i < line.size(); ++i)
                if (line[i] >= 0x80 && ++i == line.size()) line[i - 1] = 0x20;
        // The automatic choice under a UTF-8 locale is left out: a random file may hold only pairs
        // such as C3 A9, which are valid UTF-8 too, and would then rightly be read as UTF-8.
        for (const auto& how : {as_gb2312, auto_gb_locale}) {
            slogan_report rep;
            ASSERT_EQ(read_advert(f, how, &rep), expect) << testing::PrintToString(f);
            EXPECT_EQ(rep.read_as, slogan_encoding::gb2312);
            // Only the per-line reports are compared, since the basis differs between the two
            // choices: one reading is asked for, the other is found.
            EXPECT_EQ(rep.lines, want.lines) << testing::PrintToString(f) << "\n" << slogan_warnings(rep);
        }
    }
}

// Which reading the file gets, and why.
TEST(Slogan, TheReadingIsChosenAsACarefulEditorWould) {
    using enc = slogan_encoding;
    using b = slogan_basis;
    struct row {
        const char* what;
        std::string file;
        slogan_choice how;
        enc read_as;
        slogan_basis basis;
        std::string l1;
    };
    // basis tells apart rows that end in the same reading for different reasons. In the two rows
    // with a long run of characters, "A" and nine pairs fill 19 bytes; a tenth pair would need
    // places 20 and 21, so place 20 stays blank.
    const row rows[] = {
        {"an empty file", "", auto_utf8_locale, enc::gb2312, b::plain, ""},
        {"ASCII is the same either way", "HELLO\n", auto_gb_locale, enc::gb2312, b::plain, "HELLO"},
        {"a byte order mark only", bom, auto_gb_locale, enc::utf8, b::bom, ""},
        {"a byte order mark before ASCII", bom + "HELLO\r\n", auto_gb_locale, enc::utf8, b::bom, "HELLO"},
        {"a mark before text valid both ways", bom + "\xC3\xA9", auto_gb_locale, enc::utf8, b::bom, "\xA8\xA6"},
        {"valid both ways, a UTF-8 locale", cafe_utf8, auto_utf8_locale, enc::utf8, b::locale, cafe_gb},
        {"valid both ways, a GB locale", cafe_utf8, auto_gb_locale, enc::gb2312, b::locale, cafe_utf8},
        {"UTF-8 only, a GB locale", zhong_utf8 + "\n", auto_gb_locale, enc::utf8, b::only_utf8, zhong_gb},
        {"GB2312 only, a UTF-8 locale", a_gb + "\n", auto_utf8_locale, enc::gb2312, b::only_gb2312, a_gb},
        {"neither", "Caf\xE9\n", auto_gb_locale, enc::gb2312, b::neither, "Caf "},
        {"asked GB2312", cafe_utf8, as_gb2312, enc::gb2312, b::asked, cafe_utf8},
        {"asked UTF-8", cafe_utf8, as_utf8, enc::utf8, b::asked, cafe_gb},
        {"asked GB2312, the mark left out", bom + a_gb, as_gb2312, enc::gb2312, b::asked, a_gb},
        // Only the bytes looked at count: a long line's last one may be cut
        // inside a character.
        {"UTF-8 cut inside a character past what is read", cat({"A", repeat(wen_utf8, 40), "\n"}), auto_gb_locale,
         enc::utf8, b::only_utf8, cat({"A", repeat(wen_gb, 9)})},
        {"GB2312 cut inside a character past what is read", cat({"A", repeat(a_gb, 60), "\n"}), auto_utf8_locale,
         enc::gb2312, b::only_gb2312, cat({"A", repeat(a_gb, 9)})},
        {"a high byte on line 4 counts", "A\nB\nC\n" + zhong_utf8, auto_gb_locale, enc::utf8, b::only_utf8, "A"},
        {"a high byte on line 5 does not", "A\nB\nC\nD\n" + zhong_utf8, auto_gb_locale, enc::gb2312, b::plain, "A"},
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        slogan_report rep;
        const slogan_lines w = read_advert(rw.file, rw.how, &rep);
        EXPECT_EQ(rep.read_as, rw.read_as);
        EXPECT_EQ(rep.basis, rw.basis);
        EXPECT_EQ(line_of(w, 0), pad(rw.l1));
    }
}

// What goes into the pager and what the user is told, for the issue's
// cases and the edge ones.
TEST(Slogan, EveryCutAndChangeIsSaid) {
    const std::string cut19 = "pagerid: slogan.txt line 1: longer than the pager's 20 bytes: cut after character 19 "
                              "(19 bytes), the rest left out\n";
    const std::string both_read_utf8 =
        "pagerid: slogan.txt: valid as UTF-8 and as GB2312: read as UTF-8, the locale's character set "
        "(--slogan-encoding=gb2312 reads it as GB2312)\n";
    // Only the file's own message: rows that use it add the message for the line, which names each
    // bad byte.
    const std::string neither =
        "pagerid: slogan.txt: neither UTF-8 nor GB2312: read as GB2312, an invalid byte made a blank\n";
    // said is the complete text expected, so an empty one means that nothing may be reported.
    struct row {
        const char* what;
        std::string file;
        slogan_choice how;
        std::string l1, l2;
        std::string said;
    };
    // Positions in the messages count characters, not bytes or places: after one two-byte
    // character, U+1F600 is character 2 although its blank lands on place 3. A byte order mark is
    // not counted. Messages about the file come before those about lines, and within a line the
    // changes come before the cut, joined by a semicolon.
    const row rows[] = {
        {"19 bytes and a GB2312 character: not split", "ABCDEFGHIJKLMNOPQRS" + a_gb + "\r\n", auto_utf8_locale,
         "ABCDEFGHIJKLMNOPQRS", "", cut19},
        {"21 ASCII bytes", "ABCDEFGHIJKLMNOPQRSTU\r\nNEXT", auto_utf8_locale, "ABCDEFGHIJKLMNOPQRST", "NEXT",
         "pagerid: slogan.txt line 1: longer than the pager's 20 bytes: cut after character 20 (20 bytes), the "
         "rest left out\n"},
        {"11 GB2312 characters", repeat(a_gb, 11) + "\r\n", auto_gb_locale, repeat(a_gb, 10), "",
         "pagerid: slogan.txt line 1: longer than the pager's 20 bytes: cut after character 10 (20 bytes), the "
         "rest left out\n"},
        {"blanks past place 20 lose nothing", "ABCDEFGHIJKLMNOPQRST    \r\n", auto_utf8_locale,
         "ABCDEFGHIJKLMNOPQRST", "", ""},
        {"a 3-byte character across file byte 20 that fits", std::string(18, 'A') + zhong_utf8 + "\n",
         auto_utf8_locale, std::string(18, 'A') + zhong_gb, "", ""},
        {"a 3-byte character that does not fit", std::string(19, 'A') + zhong_utf8 + "\n", auto_utf8_locale,
         std::string(19, 'A'), "", cut19},
        {"Latin UTF-8 in a UTF-8 locale", cafe_utf8 + "\n", auto_utf8_locale, cafe_gb, "", both_read_utf8},
        {"Latin UTF-8 in a GB locale", cafe_utf8 + "\n", auto_gb_locale, cafe_utf8, "",
         "pagerid: slogan.txt: valid as UTF-8 and as GB2312: read as GB2312, the locale's character set "
         "(--slogan-encoding=utf-8 reads it as UTF-8)\n"},
        {"Latin UTF-8 asked as UTF-8", cafe_utf8 + "\n", as_utf8, cafe_gb, "", ""},
        {"a 4-byte character: GB2312 has none", zhong_utf8 + grin + wen_utf8 + "\n", auto_utf8_locale,
         zhong_gb + " " + wen_gb, "",
         "pagerid: slogan.txt line 1: a character GB2312 lacks made a blank: U+1F600 at character 2\n"},
        {"a blank for a 4-byte character takes the last place", std::string(19, 'A') + grin, auto_utf8_locale,
         std::string(19, 'A') + " ", "",
         "pagerid: slogan.txt line 1: a character GB2312 lacks made a blank: U+1F600 at character 20\n"},
        {"two of a kind on one line", "A" + grin + "B\xE2\x82\xAC" "C\n", auto_utf8_locale, "A B C", "",
         "pagerid: slogan.txt line 1: characters GB2312 lack made blanks: U+1F600 at character 2, U+20AC at "
         "character 4\n"},
        {"a byte order mark and GB2312", bom + repeat(a_gb, 2) + "\n", auto_utf8_locale, "    ", "",
         "pagerid: slogan.txt: starts with a UTF-8 byte order mark but is not UTF-8: read as UTF-8, an invalid "
         "byte made a blank (it is valid GB2312: --slogan-encoding=gb2312 reads it so)\n"
         "pagerid: slogan.txt line 1: invalid UTF-8 bytes made blanks: 0xB0 at character 1, 0xA1 at character 2, "
         "0xB0 at character 3, 0xA1 at character 4\n"},
        {"the same asked as GB2312", bom + repeat(a_gb, 2) + "\n", as_gb2312, repeat(a_gb, 2), "", ""},
        {"Latin-1", "Caf\xE9\r\n", auto_utf8_locale, "Caf ", "",
         neither + "pagerid: slogan.txt line 1: an invalid GB2312 byte made a blank: 0xE9 at character 4\n"},
        {"a lone lead byte before ASCII", "\xB0" "A\n", auto_gb_locale, " A", "",
         neither + "pagerid: slogan.txt line 1: an invalid GB2312 byte made a blank: 0xB0 at character 1\n"},
        {"overlong and surrogate forms", "\nA\xC0\x80\xED\xA0\x80\n", auto_utf8_locale, "", "A     ",
         neither + "pagerid: slogan.txt line 2: invalid GB2312 bytes made blanks: 0xC0 at character 2, 0x80 at "
                   "character 3, 0xED at character 4, 0xA0 at character 5, 0x80 at character 6\n"},
        {"overlong and surrogate forms asked as UTF-8", "A\xC0\x80\xED\xA0\x80", as_utf8, "A     ", "",
         "pagerid: slogan.txt: not UTF-8: read as UTF-8 as --slogan-encoding=utf-8 asks, an invalid byte made a "
         "blank\n"
         "pagerid: slogan.txt line 1: invalid UTF-8 bytes made blanks: 0xC0 at character 2, 0x80 at character 3, "
         "0xED at character 4, 0xA0 at character 5, 0x80 at character 6\n"},
        {"UTF-8 asked as GB2312", zhong_utf8 + "\n", as_gb2312, "\xE4\xB8 ", "",
         "pagerid: slogan.txt: not GB2312: read as GB2312 as --slogan-encoding=gb2312 asks, an invalid byte made "
         "a blank (it is valid UTF-8: --slogan-encoding=utf-8 reads it so)\n"
         "pagerid: slogan.txt line 1: an invalid GB2312 byte made a blank: 0xAD at character 2\n"},
        {"GB2312 asked as UTF-8", a_gb + "\n", as_utf8, "  ", "",
         "pagerid: slogan.txt: not UTF-8: read as UTF-8 as --slogan-encoding=utf-8 asks, an invalid byte made a "
         "blank (it is valid GB2312: --slogan-encoding=gb2312 reads it so)\n"
         "pagerid: slogan.txt line 1: invalid UTF-8 bytes made blanks: 0xB0 at character 1, 0xA1 at character 2\n"},
        {"NUL and TAB", std::string("A\0B\tC\n", 6), auto_utf8_locale, "A B C", "",
         "pagerid: slogan.txt line 1: control characters made blanks: NUL at character 2, TAB at character 4\n"},
        {"a C1 control in UTF-8", "\xC2\x85" + zhong_utf8 + "\x1A.", auto_gb_locale, " " + zhong_gb + " .", "",
         "pagerid: slogan.txt line 1: control characters made blanks: U+0085 at character 1, 0x1A at "
         "character 3\n"},
        {"a change and a cut on one line, each line its own", cat({"x\ty\n\t", std::string(20, 'x')}), auto_utf8_locale,
         "x y", cat({" ", std::string(19, 'x')}),
         "pagerid: slogan.txt line 1: a control character made a blank: TAB at character 2\n"
         "pagerid: slogan.txt line 2: a control character made a blank: TAB at character 1; longer than the "
         "pager's 20 bytes: cut after character 20 (20 bytes), the rest left out\n"},
        {"a cut far past what is read", repeat(wen_utf8, 100000) + "\r\nB", auto_utf8_locale,
         repeat(wen_gb, 10), "B",
         "pagerid: slogan.txt line 1: longer than the pager's 20 bytes: cut after character 10 (20 bytes), the "
         "rest left out\n"},
    };
    for (const auto& rw : rows) {
        SCOPED_TRACE(rw.what);
        slogan_report rep;
        const slogan_lines w = read_advert(rw.file, rw.how, &rep);
        EXPECT_EQ(line_of(w, 0), pad(rw.l1));
        EXPECT_EQ(line_of(w, 1), pad(rw.l2));
        // No row has more than two lines, so the third must be blank in each.
        EXPECT_EQ(line_of(w, 2), pad(""));
        // The whole text is compared, so a missing, additional or misplaced message fails as
        // surely as a wrong word.
        EXPECT_EQ(slogan_warnings(rep), rw.said);
    }
}

TEST(Slogan, GbCharacterSets) {
    // The lower-case spelling is here because the comparison must not depend on case.
    for (const char* gb : {"GB2312", "gb2312", "EUC-CN", "GBK", "GB18030", "CP936"})
        EXPECT_TRUE(is_gb_charset(gb)) << gb;
    // GB_1988-80 begins with GB but is a single-byte set without Chinese characters, so testing
    // for that prefix would not do. BIG5 is Chinese but encodes its characters differently from
    // GB2312.
    for (const char* other : {"UTF-8", "ANSI_X3.4-1968", "ISO-8859-1", "GB_1988-80", "BIG5", ""})
        EXPECT_FALSE(is_gb_charset(other)) << other;
}
