#include <gtest/gtest.h>

#include "platform/event_log.hpp"
#include "keys/script_keys.hpp"

using namespace pagerid;

TEST(KeyScript, TokensBecomeTheBytesGetchReturns) {
    using v = std::vector<std::uint8_t>;
    struct row {
        const char* script;
        v bytes;
    };
    const row rows[] = {
        {"F1 F2 F3 F6 F10", {0, 0x3B, 0, 0x3C, 0, 0x3D, 0, 0x40, 0, 0x44}},
        {"F11 F12", {}},  // getch never sees the enhanced keys
        {"UP DOWN LEFT RIGHT", {0, 0x48, 0, 0x50, 0, 0x4B, 0, 0x4D}},
        {"HOME END PGUP PGDN INS DEL", {0, 0x47, 0, 0x4F, 0, 0x49, 0, 0x51, 0, 0x52, 0, 0x53}},
        {"TAB ENTER ESC SPACE BKSP", {9, 13, 27, 32, 8}},
        {"ALT-A ALT-Z alt-x", {0, 0x1E, 0, 0x2C, 0, 0x2D}},
        {"SHIFT-F1 CTRL-F1 ALT-F1 ALT-F10", {0, 0x54, 0, 0x5E, 0, 0x68, 0, 0x71}},
        {"12 y", {'1', '2', 'y'}},
        {"#00 #3c #FF", {0x00, 0x3C, 0xFF}},
        {"  Y\n\tN  ", {'Y', 'N'}},
        {"enter", {13}},
        {"UPX", {'U', 'P', 'X'}},
        {"#", {'#'}},
        // A number too long for any key is typed as it stands.
        {"F2222222222222", {'F', '2', '2', '2', '2', '2', '2', '2', '2', '2', '2', '2', '2', '2'}},
        {"F012", {'F', '0', '1', '2'}},
    };
    for (const auto& rw : rows) {
        v out;
        std::string err;
        ASSERT_TRUE(parse_key_script(rw.script, out, err)) << rw.script << ": " << err;
        EXPECT_EQ(out, rw.bytes) << rw.script;
    }
}

TEST(KeyScript, BadRawByteIsAnError) {
    for (const char* s : {"#G0", "#123", "#1"}) {
        std::vector<std::uint8_t> out;
        std::string err;
        EXPECT_FALSE(parse_key_script(s, out, err)) << s;
        EXPECT_NE(err.find("#HH"), std::string::npos);
    }
}

TEST(KeyScript, UsedUpScriptEndsTheRunWithThreeAndSaysSo) {
    event_log log;
    scripted_keys k(log, {'a'});
    EXPECT_EQ(k.next(), 'a');
    try {
        k.next();
        FAIL() << "no end";
    } catch (const run_ended& e) {
        EXPECT_EQ(e.exit_code, scripted_keys::end_of_keys_status);
    }
}

TEST(KeyScript, AnEndRequestTakesEffectAtTheNextRead) {
    event_log log;
    scripted_keys k(log, {'a', 'b'});
    k.request_end(143, "signal");
    try {
        k.next();
        FAIL() << "the request was ignored";
    } catch (const run_ended& e) {
        EXPECT_EQ(e.exit_code, 143);
    }
}
