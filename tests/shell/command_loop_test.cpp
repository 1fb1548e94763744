// The command loop: which key does what, the bell for keys nothing takes,
// and the exit dialog.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/shell.hpp"
#include "support/session.hpp"
#include "support/wire_probe.hpp"

using namespace pagerid;

namespace {

// The main screen on a writer that answers, run on keys.
struct loop_run : test::session {
    explicit loop_run(const std::string& keys) {
        plug(w);
        run(keys);
    }
    test::wire_probe w{r.clk};
};

}  // namespace

TEST(CommandLoop, KeysNothingTakesRingOnceAndChangeNothing) {
    loop_run base("");
    const auto base_px = base.r.fb.snapshot().px;
    const char* keys[] = {"F1",   "F4",      "F5",  "F7",  "F8",   "F9",    "F10",
                          "HOME", "END",     "PGUP", "PGDN", "INS", "DEL", "ALT-X",
                          "ALT-A", "SHIFT-F2", "CTRL-F3", "ALT-F4", "PAD5"};
    for (const char* k : keys) {
        loop_run t(k);
        EXPECT_EQ(t.code, scripted_keys::end_of_keys_status) << k;
        EXPECT_EQ(t.bells(), 1) << k;
        EXPECT_TRUE(t.r.fb.snapshot().px == base_px) << k << " changed the screen";
        EXPECT_EQ(t.r.a.rec, base.r.a.rec) << k;
        EXPECT_EQ(t.r.a.form.fld.cur, 0) << k;
    }
}

TEST(CommandLoop, LeftMovesTheFocusExactlyAsRightDoes) {
    loop_run left("LEFT"), right("RIGHT");
    EXPECT_EQ(left.r.a.form.fld.cur, 8);
    EXPECT_EQ(right.r.a.form.fld.cur, 8);
    EXPECT_TRUE(left.r.fb.snapshot().px == right.r.fb.snapshot().px);
}

TEST(CommandLoop, ExitDialog) {
    struct row {
        const char* keys;
        int code;
    };
    const row rows[] = {
        {"ESC Y", 0},       {"ESC y", 0},        {"ESC N", 3},     {"ESC n", 3},
        {"ESC ESC", 3},     {"ESC a q 7 Y", 0},  {"ESC F2 y", 0},  {"ESC SPACE ENTER", 3},
        {"ESC N ESC Y", 0},
    };
    for (const auto& rw : rows) {
        loop_run t(rw.keys);
        EXPECT_EQ(t.code, rw.code) << rw.keys;
        EXPECT_EQ(t.bells(), 0) << rw.keys;
        const std::string log = t.log();
        EXPECT_NE(log.find("text 50 370 10 \" EXIT  PROGRAM , Yes or No ?   (Y/N)  ?\""), std::string::npos);
        EXPECT_FALSE(t.r.gfx.is_open()) << rw.keys;
    }
}

TEST(CommandLoop, NoAnswersTheDialogAndTheHelpLineComesBack) {
    loop_run t("ESC N");
    const std::string log = t.log();
    const auto prompt = log.find("EXIT  PROGRAM");
    const auto help = log.find("text 50 370 10 \" ADDRESS RANGE IS FROM 8 TO 2097151 .      \"", prompt);
    EXPECT_NE(help, std::string::npos);
}

TEST(CommandLoop, FirstHelpLineIsThatOfAddressOne) {
    loop_run t("");
    const std::string log = t.log();
    const auto first_key_read = log.find("end-of-keys");
    const auto help = log.rfind("text 50 370 10 \" ADDRESS RANGE IS FROM 8 TO 2097151 .      \"", first_key_read);
    EXPECT_NE(help, std::string::npos);
    EXPECT_EQ(t.r.a.form.fld.cur, 0);
}

TEST(CommandLoop, OrdinaryKeysByField) {
    struct row {
        const char* keys;
        int bells;
    };
    // Focus starts on ADDRESS 1, which is switched off at the defaults.
    const row rows[] = {
        {"a", 1},                 // a letter on an address
        {"5", 1},                 // a digit on a switched-off address
        {"SPACE 1 2 ENTER", 0},   // switched on, the digits are taken
        {"SPACE 5 ENTER", 1},     // taken, but 5 is refused with the bell
        {"TAB x", 1},             // a letter on BAUD RATE
        {"TAB 3", 1},             // a digit on a choice field
        {"TAB SPACE", 0},         // space cycles it
        {"UP UP SPACE", 1},       // space on the password field
        {"UP UP ,", 1},           // punctuation on the password field
        {"UP UP 1 2 3 4 ENTER", 0},
    };
    for (const auto& rw : rows) {
        loop_run t(rw.keys);
        EXPECT_EQ(t.bells(), rw.bells) << rw.keys;
    }
    loop_run taken("SPACE 1 2 ENTER");
    EXPECT_EQ(taken.r.a.rec.address[0], 12u);
    EXPECT_EQ(taken.r.a.form.fld.cur, 1);
    loop_run pw("UP UP 1 2 3 4 ENTER");
    EXPECT_EQ(pw.r.a.rec.password, 1234u);
}
