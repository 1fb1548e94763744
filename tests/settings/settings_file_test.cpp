// foreign.set's bytes: the record stream, the text-mode translation and the
// parse of a file's bytes.
#include <gtest/gtest.h>

#include <optional>

#include "settings/codec.hpp"
#include "settings/settings_file.hpp"

using namespace pagerid;
using bytes = std::vector<std::uint8_t>;


TEST(SettingsFile, RecordStreamIsLittleEndianWordsAtFourBytesEach) {
    eeprom_image img{};
    img[0] = 0x1234;
    img[11] = 0x9999;
    img[63] = 0xABCD;
    const bytes s = record_stream(img);
    ASSERT_EQ(s.size(), 256u);
    EXPECT_EQ((bytes{s.begin(), s.begin() + 4}), (bytes{0x34, 0x12, 0, 0}));
    EXPECT_EQ((bytes{s.begin() + 44, s.begin() + 48}), (bytes{0x99, 0x99, 0, 0}));
    EXPECT_EQ((bytes{s.end() - 4, s.end()}), (bytes{0xCD, 0xAB, 0, 0}));
}

TEST(SettingsFile, TextModeTranslation) {
    struct row {
        bytes stream, file;
    };
    const row rows[] = {
        {{0x0A}, {0x0D, 0x0A}},
        {{0x41, 0x0A, 0x0A, 0x42}, {0x41, 0x0D, 0x0A, 0x0D, 0x0A, 0x42}},
        {{0x0D}, {0x0D}},                          // a lone CR is data
        {{0x0D, 0x41}, {0x0D, 0x41}},
        {{0x0D, 0x0A}, {0x0D, 0x0D, 0x0A}},        // CR before a stored LF
        {{0x0A, 0x0D}, {0x0D, 0x0A, 0x0D}},
        {{0x1A, 0x41, 0x1A}, {0x1A, 0x41, 0x1A}},  // not an end of file
        {{}, {}},
    };
    for (const auto& rw : rows) {
        EXPECT_EQ(to_text_mode(rw.stream), rw.file);
        EXPECT_EQ(from_text_mode(rw.file), rw.stream);
    }
    // A bare LF in a file (not one we wrote) is taken as itself.
    EXPECT_EQ(from_text_mode(bytes{0x41, 0x0A}), (bytes{0x41, 0x0A}));
}

TEST(SettingsFile, ParseNeedsSeventeenCompleteRecords) {
    struct row {
        const char* what;
        bytes file;
        bool taken;
    };
    bytes seventeen(68, 0x11), short_one(67, 0x11);
    bytes pair_counts_once(68, 0x11);  // 68 bytes on disk, 67 in the stream
    pair_counts_once[4] = 0x0D, pair_counts_once[5] = 0x0A;
    bytes pair_extra(69, 0x11);  // 69 on disk, 68 in the stream
    pair_extra[4] = 0x0D, pair_extra[5] = 0x0A;
    const row rows[] = {
        {"empty", {}, false},
        {"16 records and 3 bytes", short_one, false},
        {"exactly 17", seventeen, true},
        {"a CR LF pair is one stream byte", pair_counts_once, false},
        {"17 with a pair", pair_extra, true},
        {"all 64", bytes(256, 0x22), true},
    };
    for (const auto& rw : rows) {
        const auto got = parse_settings_file(rw.file);
        EXPECT_EQ(got.has_value(), rw.taken) << rw.what;
    }
    const auto got = parse_settings_file(pair_extra);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)[0], 0x11111111u);
    EXPECT_EQ((*got)[1], 0x1111110Au);  // 0D 0A became one 0A, low byte first
    EXPECT_EQ((*got)[16], 0x11111111u);
}
