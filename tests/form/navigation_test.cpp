// Moving the focus: the order of the fields for each key, the marker, and
// the range checks that refuse to leave a field.
#include <gtest/gtest.h>

#include <functional>

#include "support/session.hpp"

using namespace pagerid;
using namespace pagerid::test;

namespace {

using setup_fn = std::function<void(settings_record&)>;

std::unique_ptr<form_run> after(const std::string& keys, const setup_fn& setup = {}) {
    auto f = std::make_unique<form_run>();
    if (setup) setup(f->r.a.rec);
    f->run(keys);
    return f;
}

std::string repeat(const std::string& key, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += key + " ";
    return s;
}

// Exactly one sunken frame, at field cur; all others raised.
void expect_one_marker_at(const form_run& f, int cur, const std::string& what) {
    for (int i : focus_fields) {
        const look want = i == cur ? look::sunken : look::raised;
        EXPECT_TRUE(frame_is(f.r.fb, i, want))
            << what << ": field " << i << " should be " << (i == cur ? "sunken" : "raised");
    }
}

// The path to each focusable field by Down presses from field 0.
const int down_order[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12};
std::string path_to(int field) {
    for (std::size_t n = 0; n < std::size(down_order); ++n)
        if (down_order[n] == field) return repeat("DOWN", n);
    return "?";
}

}  // namespace

TEST(Navigation, EachKeyWalksTheFieldsInItsOrderWithOneMarker) {
    struct row {
        const char* key;
        std::vector<int> order;  // focus after 1, 2, ... presses from field 0
    };
    const row rows[] = {
        {"DOWN", {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 0, 1}},
        {"ENTER", {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 0, 1}},
        {"UP", {12, 11, 10, 9, 8, 6, 5, 4, 3, 2, 1, 0, 12}},
        {"TAB", {4, 10, 0, 4}},
        {"RIGHT", {8, 0, 8}},
        {"LEFT", {8, 0, 8}},
    };
    for (const auto& rw : rows) {
        for (std::size_t n = 1; n <= rw.order.size(); ++n) {
            const std::string keys = repeat(rw.key, n);
            auto f = after(keys);
            const int want = rw.order[n - 1];
            EXPECT_EQ(f->r.a.form.fld.cur, want) << keys;
            EXPECT_EQ(f->r.a.form.fld.cur_old, want) << keys;
            EXPECT_EQ(f->bells(), 0) << keys;
            expect_one_marker_at(*f, want, keys);
        }
    }
}

TEST(Navigation, SidewaysSwitchesColumnInTheSameRow) {
    const struct {
        int from, to;
    } rows[] = {{0, 8}, {1, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 5}, {6, 6},
                {8, 0}, {9, 1}, {10, 2}, {11, 3}, {12, 4}};
    for (const auto& rw : rows) {
        for (const char* key : {"RIGHT", "LEFT"}) {
            const std::string keys = path_to(rw.from) + key;
            auto f = after(keys);
            EXPECT_EQ(f->r.a.form.fld.cur, rw.to) << keys;
            expect_one_marker_at(*f, rw.to, keys);
        }
    }
}

TEST(Navigation, TabJumpsBetweenTheThreeBlocks) {
    for (int from : focus_fields) {
        const int want = from < 4 ? 4 : from < 10 ? 10 : 0;
        const std::string keys = path_to(from) + "TAB";
        auto f = after(keys);
        EXPECT_EQ(f->r.a.form.fld.cur, want) << keys;
        expect_one_marker_at(*f, want, keys);
    }
}

TEST(Navigation, RangeChecksOnLeavingAField) {
    struct row {
        const char* what;
        setup_fn setup;
        int field;
        const char* key;
        const char* message;  // null: the move is allowed
    };
    auto address = [](int k, std::uint32_t v, std::int16_t flag) {
        return [=](settings_record& s) {
            s.address[k] = v;
            s.flag(k) = flag;
        };
    };
    auto password = [](std::uint32_t v) { return [=](settings_record& s) { s.password = v; }; };
    const char* down_a = " ADDRESS RANGE IS FROM 8 TO 2097151        ";
    const char* other_a = " ADDRESS RANGE IS FROM 8 TO 2097151 .      ";
    const char* down_p = " PASSWORD RANGE IS FROM 1 TO 9999    ";
    const char* up_p = " PASSWORD RANGE IS FROM 1 TO 9999        ";
    const char* right_p = " PASSWORD WORD RANGE IS FROM 1 TO 9999  ";
    const row rows[] = {
        {"address 7", address(0, 7, 1), 0, "DOWN", down_a},
        {"address 7", address(0, 7, 1), 0, "ENTER", down_a},
        {"address 7", address(0, 7, 1), 0, "UP", other_a},
        {"address 7", address(0, 7, 1), 0, "RIGHT", other_a},
        {"address 7", address(0, 7, 1), 0, "LEFT", other_a},
        {"address 1", address(0, 1, 1), 0, "DOWN", down_a},
        {"address 2097152", address(3, 2097152, 1), 3, "DOWN", down_a},
        {"address 2097152", address(3, 2097152, 1), 3, "UP", other_a},
        {"address 2097152", address(3, 2097152, 1), 3, "RIGHT", other_a},
        {"switched-off address 5", address(1, 5, 0), 1, "DOWN", down_a},
        {"switched-off address 5", address(1, 5, 0), 1, "UP", other_a},
        {"address 0", address(0, 0, 1), 0, "DOWN", nullptr},
        {"address 8", address(0, 8, 1), 0, "DOWN", nullptr},
        {"address 2097151", address(2, 2097151, 1), 2, "RIGHT", nullptr},
        {"address 7, Tab", address(0, 7, 1), 0, "TAB", nullptr},
        {"password 0", password(0), 11, "DOWN", down_p},
        {"password 0", password(0), 11, "ENTER", down_p},
        {"password 0", password(0), 11, "UP", up_p},
        {"password 0", password(0), 11, "RIGHT", right_p},
        {"password 0", password(0), 11, "LEFT", right_p},
        {"password 10000", password(10000), 11, "DOWN", down_p},
        {"password 10000", password(10000), 11, "UP", up_p},
        {"password 10000", password(10000), 11, "RIGHT", right_p},
        {"password 1", password(1), 11, "DOWN", nullptr},
        {"password 9999", password(9999), 11, "UP", nullptr},
        {"password 0, Tab", password(0), 11, "TAB", nullptr},
    };
    for (const auto& rw : rows) {
        // Tab and sideways moves reach the password field without leaving a
        // checked field that holds a bad value.
        const std::string prefix = rw.field == 11 ? "TAB TAB DOWN " : path_to(rw.field);
        const std::string keys = prefix + rw.key + " SPACE";
        auto f = after(keys, rw.setup);
        const std::string what = std::string(rw.what) + ", " + keys;
        form_run ref;
        rw.setup(ref.r.a.rec);
        ref.run(prefix);
        if (rw.message) {
            EXPECT_EQ(f->r.a.form.fld.cur, rw.field) << what;
            EXPECT_EQ(lines_before_bells(*f),
                      std::vector<std::string>{"text 50 370 10 \"" + std::string(rw.message) + "\""})
                << what;
            // The space only took the message away: the flag did not change.
            EXPECT_EQ(f->r.a.rec, ref.r.a.rec) << what;
            expect_one_marker_at(*f, rw.field, what);
            // Message gone, the field as before: the same screen as not moving.
            EXPECT_TRUE(f->r.fb.snapshot().px == ref.r.fb.snapshot().px) << what;
        } else {
            EXPECT_NE(f->r.a.form.fld.cur, rw.field) << what;
            EXPECT_EQ(f->bells(), 0) << what;
        }
    }
}

TEST(Navigation, ARefusalTakesOneByteSoAnArrowsScanCodeRingsAsALetter) {
    auto bad = [](settings_record& s) {
        s.address[0] = 7;
        s.a1 = 1;
    };
    struct row {
        const char* answer;
        const char* scan_line;  // the scan code the command loop then reads
    };
    const row rows[] = {{"DOWN", "key 0x50"}, {"F2", "key 0x3C"}, {"RIGHT", "key 0x4D"}};
    for (const auto& rw : rows) {
        auto f = after(std::string("DOWN ") + rw.answer, bad);
        const auto before = lines_before_bells(*f);
        ASSERT_EQ(before.size(), 2u) << rw.answer;
        EXPECT_EQ(before[0], "text 50 370 10 \" ADDRESS RANGE IS FROM 8 TO 2097151        \"")
            << rw.answer;
        EXPECT_EQ(before[1], rw.scan_line) << rw.answer;
        EXPECT_EQ(f->r.a.form.fld.cur, 0) << rw.answer;
        expect_one_marker_at(*f, 0, rw.answer);
    }
}
