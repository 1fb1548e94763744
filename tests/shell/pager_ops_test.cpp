// F2 and F3 through the real command loop against the simulated writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>

#include "draw/frames.hpp"
#include "settings/codec.hpp"
#include "shell/shell.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/session.hpp"

using namespace pagerid;

namespace {

using chip_image = eeprom_93c46::image;

// A pager configured by hand, word by word.
chip_image good_pager() {
    chip_image im{};
    im[0] = 0x8030; im[1] = 0x3900;  // address 1: 12345, on
    im[2] = 0x8000; im[3] = 0x6400;  // address 2: 100, on (below 256)
    im[4] = 0x0030; im[5] = 0x3900;  // address 3: 12345, off
    im[6] = 0x9FFF; im[7] = 0xFF00;  // address 4: 2097151, on
    im[8] = 0x5AA5;
    im[9] = 0x8010;   // inverted, 2400 bps
    im[10] = 0x8482;  // numeric, date bit, antenna not shown, Latin
    im[11] = 0x1234;
    im[12] = 0x8300;  // handwrite off, self bit, step address 1 only
    const char* line1 = "HELLO WORLD 12345678";
    for (int i = 0; i < 10; ++i)
        im[std::size_t(17 + i)] = std::uint16_t((std::uint8_t(line1[2 * i]) << 8) | std::uint8_t(line1[2 * i + 1]));
    for (int k = 57; k < 64; ++k) im[std::size_t(k)] = std::uint16_t(0xA000 + k);
    return im;
}

struct bench : test::session {
    explicit bench(chip_image words = test::all_words(0xFFFF), eeprom_options opt = {}, bool pager = true)
        : chip(r.clk, opt, words), w(pager ? &chip : nullptr) {
        plug(w);
    }
    int run(const std::string& keys) { return session::run(keys); }
    eeprom_93c46 chip;
    sim_writer w;
};

const char* read_ok = "text 250 370 10 \"READ OK !\"";
const char* write_ok = "text 250 370 10 \"WRITE OK !\"";
const char* write_fail = "text 250 370 14 \"WRITE FAIL  \"";

}  // namespace

TEST(ReadPager, RejectedImagesChangeNoSettingButKeepTheWordsRead) {
    chip_image wrong_marker = good_pager();
    wrong_marker[8] = 0x5AA4;
    struct row {
        const char* what;
        chip_image words;
        const char* message;
    };
    const row rows[] = {
        {"all zero", test::all_words(0), "text 200 370 14 \" Software version error \""},
        {"all ones", test::all_words(0xFFFF), "text 300 370 14 \"ERROR ! \""},
        {"wrong marker", wrong_marker, "text 300 370 14 \"ERROR ! \""},
    };
    for (const auto& rw : rows) {
        bench b(rw.words);
        const settings_record before = b.r.a.rec;
        // The key after F2 dismisses the message and is not seen by the loop:
        // a letter there would ring.
        EXPECT_EQ(b.run("F2 x"), scripted_keys::end_of_keys_status) << rw.what;
        EXPECT_EQ(b.count(rw.message), 1) << rw.what;
        EXPECT_EQ(b.count(read_ok), 0) << rw.what;
        EXPECT_EQ(b.count("bell"), 0) << rw.what;
        EXPECT_EQ(b.r.a.rec, before) << rw.what;
        for (int k = 0; k < 64; ++k) EXPECT_EQ(b.r.a.eeprom[std::size_t(k)], rw.words[std::size_t(k)]) << rw.what;
    }
}

TEST(ReadPager, GoodImageFillsTheFormFromThePager) {
    bench b(good_pager());
    b.r.a.rec.address[1] = 777;  // the form's value, kept: the pager's slot 2 is below 256
    b.r.a.rec.address[2] = 888;  // kept: the pager's slot 3 is off
    EXPECT_EQ(b.run("DOWN F2"), 3);
    const settings_record& s = b.r.a.rec;
    EXPECT_EQ(s.address[0], 12345u);
    EXPECT_EQ(s.a1, 1);
    EXPECT_EQ(s.address[1], 777u);
    EXPECT_EQ(s.a2, 1);
    EXPECT_EQ(s.address[2], 888u);
    EXPECT_EQ(s.a3, 0);
    EXPECT_EQ(s.address[3], 2097151u);
    EXPECT_EQ(s.a4, 1);
    EXPECT_EQ(s.baudrate, 2);
    EXPECT_EQ(s.polarity, 0);
    EXPECT_EQ(s.callmode, 0);
    EXPECT_EQ(s.datemode, 0);
    EXPECT_EQ(s.antemode, 1);
    EXPECT_EQ(s.language, 2);
    EXPECT_EQ(s.password, 1234u);
    EXPECT_EQ(s.handmode, 1);
    EXPECT_EQ(s.selfmode, 1);
    EXPECT_EQ(s.incmode, 2);
    EXPECT_EQ(s.welcome1[0], 'H');
    EXPECT_EQ(s.welcome1[19], '8');
    EXPECT_EQ(b.count(read_ok), 1);
    EXPECT_EQ(b.count("delay 1500"), 1);
    // The form shows them.
    for (const char* shown : {"text 130 50 15 \"12345\"", "text 130 80 15 \"777\"", "text 140 110 15 \"OFF \"",
                              "text 130 140 15 \"2097151\"", "text 120 170 15 \" 2400bps\"",
                              "text 130 200 15 \"INVERT \"", "text 130 230 15 \"DISABLE\"",
                              "text 345 50 15 \"NUMERIC \"", "text 325 80 15 \" NOT DISPLAY \"",
                              "text 320 110 15 \"1 ADDR INC 1 \"", "text 350 140 15 \"1234\"",
                              "text 320 170 15 \"   LATIN     \"", "text 460 110 15 \"HELLO WORLD 12345678\""}) {
        EXPECT_GE(b.count(shown), 1) << shown;
    }
    EXPECT_EQ(b.r.a.form.fld.cur, 1) << "the focus stays where it was";
    // Message and progress areas are back to their saved look.
    image msg, prog;
    b.r.fb.getimage(8, 323, 431, 448, msg);
    b.r.fb.getimage(5, 450, 437, 476, prog);
    // The help line of the focused field is drawn over the message area
    // after the read, so compare the progress area only.
    EXPECT_EQ(prog.px, b.r.a.form.reg.size2.px);
}

TEST(ReadPager, OutOfRangeValuesAreTakenAsTheyAre) {
    chip_image im = good_pager();
    im[10] = 0x020F;  // language 15
    im[11] = 0xABCD;  // nibbles above 9
    im[12] = 0xC000;  // incmode 3
    bench b(im);
    b.run("F2");
    EXPECT_EQ(b.r.a.rec.language, 15);
    EXPECT_EQ(b.r.a.rec.password, 10u * 1000 + 11u * 100 + 12u * 10 + 13u);
    EXPECT_EQ(b.r.a.rec.incmode, 3);
}

TEST(WritePager, RoundTripPutsTheEncodedFormAndTheTailOfTheLastReadInThePager) {
    bench b(good_pager());
    b.r.a.rec.address[1] = 300;  // kept by the read (the pager's slot 2 is below 256), then written
    EXPECT_EQ(b.run("F2 F3"), 3);
    EXPECT_EQ(b.count(write_ok), 1);
    eeprom_image expect{};
    for (int k = 57; k < 64; ++k) expect[std::size_t(k)] = good_pager()[std::size_t(k)];
    settings_record before_step = b.r.a.rec;
    before_step.address[0] -= 1;  // incmode 2 stepped address 1 after the write
    encode_image(before_step, expect, encoding::pager);
    const auto words = b.chip.words();
    for (int k = 0; k < 64; ++k) EXPECT_EQ(words[std::size_t(k)], expect[std::size_t(k)]) << "word " << k;
    EXPECT_EQ(words[10] & 0x7000, 0) << "no alert-time bits go to a pager";

    // Reading it back shows the same form (but for the stepped address).
    const settings_record after_write = b.r.a.rec;
    bench again(words);
    again.r.a.rec.address[1] = after_write.address[1];
    again.r.a.rec.address[2] = after_write.address[2];
    again.run("F2");
    settings_record want = after_write;
    want.address[0] -= 1;
    EXPECT_EQ(again.r.a.rec, want);
}

TEST(WritePager, BatchSteppingOfTheAddresses) {
    struct row {
        const char* what;
        int incmode;
        std::uint32_t a1, a2;
        int writes;
        std::uint32_t a1_after, a2_after;
    };
    const row rows[] = {
        {"incmode 1 steps both", 1, 100, 13, 3, 103, 8},   // 13 14 15 -> 8
        {"address 2 from 8 to 9", 1, 100, 8, 1, 101, 9},
        {"address 2 at 0..7 stays", 1, 100, 5, 2, 102, 5},
        {"address 2 at 0 stays", 1, 100, 0, 1, 101, 0},
        {"incmode 2 steps address 1 only", 2, 100, 13, 2, 102, 13},
        {"incmode 0 steps nothing", 0, 100, 13, 2, 100, 13},
        {"address 1 at 0 becomes 1", 2, 0, 0, 1, 1, 0},
    };
    for (const auto& rw : rows) {
        bench b;
        b.r.a.rec.incmode = std::uint16_t(rw.incmode);
        b.r.a.rec.address[0] = rw.a1;
        b.r.a.rec.address[1] = rw.a2;
        b.r.a.rec.a1 = b.r.a.rec.a2 = 1;
        std::string keys;
        for (int i = 0; i < rw.writes; ++i) keys += "F3 ";
        b.run(keys);
        EXPECT_EQ(b.count(write_ok), rw.writes) << rw.what;
        EXPECT_EQ(b.r.a.rec.address[0], rw.a1_after) << rw.what;
        EXPECT_EQ(b.r.a.rec.address[1], rw.a2_after) << rw.what;
        // The pager holds the addresses of the last write, one step behind the form.
        settings_record last = b.r.a.rec;
        last.address[0] = rw.a1_after - (rw.incmode ? 1 : 0);
        std::uint32_t a2_written = rw.a2;
        for (int i = 0; i + 1 < rw.writes; ++i)
            if (rw.incmode == 1 && a2_written > 7) a2_written = (a2_written & 7) == 7 ? a2_written - 7 : a2_written + 1;
        last.address[1] = a2_written;
        eeprom_image expect{};
        encode_image(last, expect, encoding::pager);
        const auto words = b.chip.words();
        for (int k = 0; k < 8; ++k) EXPECT_EQ(words[std::size_t(k)], expect[std::size_t(k)]) << rw.what << " word " << k;
    }
}

TEST(WritePager, EveryFaultIsAFailedWriteAndStepsNothing) {
    struct row {
        const char* what;
        eeprom_options opt;
        bool pager;
    };
    eeprom_options slow;
    slow.twp_us = 30000;  // longer than the link waits for a busy chip
    eeprom_options wp;
    wp.write_protected = true;
    eeprom_options stuck0, stuck1;
    stuck0.do_stuck = false;
    stuck1.do_stuck = true;
    eeprom_options flip50;
    flip50.flips.push_back({50, 3});
    const row rows[] = {
        {"no pager", {}, false},          {"DO stuck low", stuck0, true},
        {"DO stuck high", stuck1, true},  {"a bad bit in word 50", flip50, true},
        {"write-protected", wp, true},    {"slow write cycle", slow, true},
    };
    for (const auto& rw : rows) {
        bench b(test::all_words(0xFFFF), rw.opt, rw.pager);
        b.r.a.rec.incmode = 1;
        b.r.a.rec.address[0] = 5000;
        b.r.a.rec.address[1] = 15;
        b.run("F3 SPACE F3 SPACE");
        EXPECT_EQ(b.count(write_fail), 2) << rw.what;
        EXPECT_EQ(b.count(write_ok), 0) << rw.what;
        EXPECT_EQ(b.count("bell"), 0) << rw.what;
        EXPECT_EQ(b.r.a.rec.address[0], 5000u) << rw.what;
        EXPECT_EQ(b.r.a.rec.address[1], 15u) << rw.what;
    }
}

TEST(WritePager, ValuesThatCannotBeStoredAreRefusedAndNothingIsWritten) {
    struct row {
        const char* what;
        std::uint32_t address1, password;
        const char* message;
    };
    const row rows[] = {
        {"address 1 over 2097151", 2097152, 1234, "text 50 370 10 \" ADDRESS RANGE IS FROM 8 TO 2097151 .      \""},
        {"password over 9999", 100, 10000, "text 50 370 10 \" PASSWORD RANGE IS FROM 1 TO 9999 .  \""},
    };
    for (const auto& rw : rows) {
        bench b;
        b.r.a.rec.address[0] = rw.address1;
        b.r.a.rec.a1 = 1;
        b.r.a.rec.password = rw.password;
        b.run("F3 SPACE");
        const std::string log = b.log();
        const auto f3 = log.find("key 0x3D");
        const auto answer = log.find("key 0x20", f3);
        const auto msg = log.find(rw.message, f3);
        EXPECT_LT(msg, answer) << rw.what << ": the message comes between F3 and the key that answers it";
        EXPECT_LT(log.find("bell", f3), answer) << rw.what;
        EXPECT_EQ(b.count("bell"), 1) << rw.what;
        EXPECT_EQ(b.count("WRITING"), 0) << rw.what;
        EXPECT_EQ(b.chip.words(), test::all_words(0xFFFF)) << rw.what;
    }
}

TEST(WritePager, ABatchStopsAtTheLastAddress) {
    bench b;
    b.r.a.rec.incmode = 2;
    b.r.a.rec.address[0] = 2097150;
    b.r.a.rec.a1 = 1;
    b.run("F3 F3 F3 SPACE");
    EXPECT_EQ(b.count(write_ok), 2);
    EXPECT_EQ(b.r.a.rec.address[0], 2097152u);
    EXPECT_EQ(b.count("bell"), 1) << "the third F3 is refused with the bell";
    EXPECT_EQ(b.count("WRITING..."), 2 * 2) << "two writes, each with its check";
    // The last pager written holds 2097151.
    EXPECT_EQ(b.chip.words()[0], 0x9FFF);
    EXPECT_EQ(b.chip.words()[1], 0xFF00);
}

// F3 waits for a chip that is still programming a word: the 93C46 family's
// slow parts (up to 15 ms a word) take the whole image; a chip slower than
// the link waits is a failed write.
TEST(WritePager, SlowChipsAreWaitedFor) {
    struct row {
        std::uint32_t twp_us;
        bool ok;
    };
    const row rows[] = {{3905, true}, {6000, true}, {15000, true}, {30000, false}};
    for (const auto& rw : rows) {
        eeprom_options opt;
        opt.twp_us = rw.twp_us;
        bench b(test::all_words(0xFFFF), opt);
        b.r.a.rec.address[0] = 12345;
        b.r.a.rec.a1 = 1;
        b.run("F3 x");
        EXPECT_EQ(b.count(write_ok), rw.ok ? 1 : 0) << "twp " << rw.twp_us;
        EXPECT_EQ(b.count(write_fail), rw.ok ? 0 : 1) << "twp " << rw.twp_us;
        if (!rw.ok) continue;
        eeprom_image expect{};
        encode_image(b.r.a.rec, expect, encoding::pager);
        EXPECT_EQ(expect, b.r.a.eeprom) << "the form as it was written";
        const auto words = b.chip.words();
        for (int k = 0; k < 64; ++k) EXPECT_EQ(words[std::size_t(k)], expect[std::size_t(k)]) << "twp " << rw.twp_us << " word " << k;
    }
}

namespace {

// The writer's port seen by a test: the first access after the whole read's
// opening pause (50 clock phases with CS low, which only a whole read has)
// takes a picture of the screen, so that what F3 shows as its read-back
// begins can be looked at.
struct pause_camera : parallel_port {
    pause_camera(parallel_port& inner, const virtual_clock& c, const framebuffer& screen)
        : in(inner), clk(c), fb(screen) {}
    std::uint8_t read(int reg) override {
        look();
        return in.read(reg);
    }
    void write(int reg, std::uint8_t v) override {
        look();
        in.write(reg, v);
    }
    void look() {
        const std::uint64_t now = clk.now_us();
        if (last && now - last >= 50 * 976) {
            fb.getimage(0, 0, screen_w - 1, screen_h - 1, shot);
            ++shots;
        }
        last = now;
    }
    parallel_port& in;
    const virtual_clock& clk;
    const framebuffer& fb;
    std::uint64_t last = 0;
    image shot;
    int shots = 0;
};

}  // namespace

// F3's screen as its read-back begins: both work areas put back as they were
// saved, "  CHECK WRITING..." on the message line and the progress bar's
// start block alone; after the check "WRITE OK !" stays 1,500 ms before the
// areas are put back.
TEST(WritePager, TheReadBackStartsOnClearedAreasWithItsTextAndStartBlock) {
    test::session s;
    eeprom_93c46 chip(s.r.clk, {}, good_pager());
    sim_writer w(&chip);
    pause_camera cam(w, s.r.clk, s.r.fb);
    s.plug(cam);
    EXPECT_EQ(s.run("F3"), 3);
    ASSERT_EQ(cam.shots, 1) << "one whole read: F3's read-back";

    // The same areas drawn by hand on a fresh screen of the form.
    test::session want;
    want.claim_first_port();
    want.draw_screen();
    form_state& f = want.r.a.form;
    f.g.putimage(8, 323, f.reg.size, 0);
    f.g.putimage(5, 450, f.reg.size2, 0);
    f.pen.text(50, 370, 10, "  CHECK WRITING...              ");
    percent1(f.g, 10, 455, 40);
    framebuffer got;
    got.putimage(0, 0, cam.shot, 0);
    for (const auto& area : {std::array<int, 4>{8, 323, 431, 448}, std::array<int, 4>{5, 450, 437, 476}})
        for (int y = area[1]; y <= area[3]; ++y)
            for (int x = area[0]; x <= area[2]; ++x)
                ASSERT_EQ(got.getpixel(x, y), want.r.fb.getpixel(x, y)) << "at (" << x << ", " << y << ")";

    const auto lines = s.lines();
    const auto ok = std::find(lines.begin(), lines.end(), write_ok);
    ASSERT_NE(ok, lines.end());
    ASSERT_NE(ok + 1, lines.end());
    EXPECT_EQ(*(ok + 1), "delay 1500");
}
