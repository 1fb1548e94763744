// The rules between the settings record and the 64-word image, as vectors:
// each row is a record and the image words it stands for, checked in the
// directions the row names.
#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

#include "settings/codec.hpp"

namespace pagerid {
// Readable failures: the members that matter, not the raw bytes.
void PrintTo(const settings_record& r, std::ostream* os) {
    *os << "{addr " << r.address[0] << "," << r.address[1] << "," << r.address[2] << ","
        << r.address[3] << " flags " << r.a1 << r.a2 << r.a3 << r.a4 << " baud " << r.baudrate
        << " pol " << r.polarity << " call " << r.callmode << " ante " << r.antemode << " lang "
        << r.language << " date " << r.datemode << " alert " << r.alerttime << " pw "
        << r.password << " hand " << r.handmode << " self " << r.selfmode << " inc " << r.incmode
        << " w1[0..1] " << r.welcome1[0] << "," << r.welcome1[1] << "}";
}
}  // namespace pagerid

using namespace pagerid;

namespace {

// Bits to be combined in vec::dirs. Many rows work in one direction only, because encoding can
// drop information that no decode brings back.
enum : unsigned {
    enc = 1,   // encode_image(pager) of the record gives the words
    file = 2,  // encode_image(file) of the record gives the words
    rd = 4,    // decode_image(pager_read) of the words gives the record
    load = 8,  // decode_image(settings_file) of the words gives the record
};

using setter = void (*)(settings_record&);

// Ties a record to image words. The record side is before followed by rec, the word side is the
// defaults' image with words laid over it, and dirs says which conversions must link the two. With
// dirs at 0 only the check of the image runs.
struct vec {
    const char* what;
    unsigned dirs;
    setter before;  // the record a decode starts from (defaults when null)
    setter rec;     // the record side, on top of `before`
    // Pairs of word index and new value; an empty list means the defaults' image as it is.
    std::vector<std::pair<std::size_t, std::uint32_t>> words;  // changes to the defaults' image
    // What check_read_image must say about the words, tested for every row whatever its
    // directions.
    image_check check = image_check::ok;
};

// The default record as the pager gets it, written out by hand.
eeprom_image defaults_image() {
    // The braces zero all 64 words, so the address slots, word 12 and the slogans are blank unless
    // set below.
    eeprom_image img{};
    img[8] = 0x5AA5;
    img[9] = 0x0030;   // 1200 bps, normal polarity
    img[10] = 0x0204;  // antenna sign shown, alphanumeric, Russian
    img[11] = 0x5837;  // password 5837
    return img;
}

// An address takes two words: the flag in bit 15 with the address from bit 8 upward beneath it,
// then the low byte in the upper half of the second word. So 2097151, which is 0x1FFFFF, with its
// flag on gives 0x9FFF and 0xFF00, and 256 gives 0x8001 and 0x0000. Loading a file takes any
// stored address, but a pager read leaves the record's own in place for 8, for 255 and for a slot
// whose flag is off. A password nibble is weighted by its decimal place, so 0xFABC reads as 15000
// + 1000 + 110 + 12 = 16122.
const vec vectors[] = {
    {"defaults", enc | rd | load, nullptr, nullptr, {}},

    // Addresses: only values above 7 are stored; the flag is bit 15 alone.
    {"address 0 with flag on is an empty slot", enc, nullptr,
     [](settings_record& r) { r.a1 = 1; }, {}},
    {"empty slot decodes as flag off", rd | load, [](settings_record& r) { r.a1 = r.a3 = 1; },
     [](settings_record& r) { r.a1 = r.a3 = 0; }, {}},
    {"addresses 1..7 with flags on are empty slots", enc, nullptr,
     [](settings_record& r) {
         // 7 is the largest value that counts as empty. Even with all four flags on, the eight
         // words must stay zero.
         r.address[0] = 1, r.address[1] = 5, r.address[2] = 7, r.address[3] = 7;
         r.a1 = r.a2 = r.a3 = r.a4 = 1;
     },
     {}},
    {"address 8 on", enc | load, nullptr, [](settings_record& r) { r.address[0] = 8, r.a1 = 1; },
     {{0, 0x8000}, {1, 0x0800}}},
    {"address 8 on, read keeps the form's address", rd, [](settings_record& r) { r.address[0] = 4321; },
     [](settings_record& r) { r.a1 = 1; }, {{0, 0x8000}, {1, 0x0800}}},
    {"address 8 off", enc | load, nullptr, [](settings_record& r) { r.address[1] = 8; },
     {{2, 0x0000}, {3, 0x0800}}},
    {"address 255 on", enc | load, nullptr, [](settings_record& r) { r.address[0] = 255, r.a1 = 1; },
     {{0, 0x8000}, {1, 0xFF00}}},
    {"address 255 on, read keeps the form's address", rd, nullptr,
     [](settings_record& r) { r.a1 = 1; }, {{0, 0x8000}, {1, 0xFF00}}},
    {"address 256 on", enc | rd | load, nullptr,
     [](settings_record& r) { r.address[1] = 256, r.a2 = 1; }, {{2, 0x8001}, {3, 0x0000}}},
    {"address 256 off", enc | load, nullptr, [](settings_record& r) { r.address[1] = 256; },
     {{2, 0x0001}, {3, 0x0000}}},
    {"address 2097151 on", enc | rd | load, nullptr,
     [](settings_record& r) { r.address[3] = 2097151, r.a4 = 1; }, {{6, 0x9FFF}, {7, 0xFF00}}},
    {"address 2097151 off", enc | load, nullptr, [](settings_record& r) { r.address[2] = 2097151; },
     {{4, 0x1FFF}, {5, 0xFF00}}},
    {"address 2097151 off, read keeps the form's address", rd,
     [](settings_record& r) { r.address[2] = 1234, r.a3 = 1; }, [](settings_record& r) { r.a3 = 0; },
     {{4, 0x1FFF}, {5, 0xFF00}}},

    // Password in BCD: 8 and 9 in the thousands set bit 15 and nothing above.
    {"password 8000", enc | rd | load, nullptr, [](settings_record& r) { r.password = 8000; },
     {{11, 0x8000}}},
    {"password 9999", enc | rd | load, nullptr, [](settings_record& r) { r.password = 9999; },
     {{11, 0x9999}}},
    {"password 1", enc | rd | load, nullptr, [](settings_record& r) { r.password = 1; },
     {{11, 0x0001}}},
    {"password digits above four are dropped", enc, nullptr,
     [](settings_record& r) { r.password = 123456; }, {{11, 0x3456}}},
    {"BCD nibbles above 9 count as they are", rd | load, nullptr,
     [](settings_record& r) { r.password = 15 * 1000 + 10 * 100 + 11 * 10 + 12; }, {{11, 0xFABC}}},

    // Baud rate and polarity.
    {"512 bps", enc | rd | load, nullptr, [](settings_record& r) { r.baudrate = 0; }, {{9, 0x0020}}},
    {"2400 bps inverted", enc | rd | load, nullptr,
     [](settings_record& r) { r.baudrate = 2, r.polarity = 0; }, {{9, 0x8010}}},
    {"unknown rate has code 00", enc, nullptr, [](settings_record& r) { r.baudrate = 3; },
     {{9, 0x0000}}},
    {"code 00 keeps the rate", rd | load, [](settings_record& r) { r.baudrate = 2; }, nullptr,
     {{9, 0x0000}}},
    {"code 00 inverted keeps the rate", rd | load, [](settings_record& r) { r.baudrate = 0; },
     [](settings_record& r) { r.polarity = 0; }, {{9, 0x8000}}},

    // Word 10: out-of-range sign, message mode, date bit, language.
    {"antemode 1", enc | rd | load, nullptr, [](settings_record& r) { r.antemode = 1; },
     {{10, 0x0404}}},
    {"antemode 2", enc | rd | load, nullptr, [](settings_record& r) { r.antemode = 2; },
     {{10, 0x0804}}},
    {"antemode out of range sets no bit", enc, nullptr, [](settings_record& r) { r.antemode = 3; },
     {{10, 0x0004}}},
    {"bits 9 and 11 decode as antemode 2", rd | load, nullptr,
     [](settings_record& r) { r.antemode = 2; }, {{10, 0x0A04}}},
    {"no antemode bit keeps antemode", rd | load, [](settings_record& r) { r.antemode = 1; },
     nullptr, {{10, 0x0004}}},
    {"numeric, date bit", enc | rd | load, nullptr,
     [](settings_record& r) { r.callmode = 0, r.datemode = 0; }, {{10, 0x8284}}},
    {"language 5", enc | rd | load, nullptr, [](settings_record& r) { r.language = 5; },
     {{10, 0x0205}}},
    {"language 15", enc | rd | load, nullptr, [](settings_record& r) { r.language = 15; },
     {{10, 0x020F}}},

    // Word 12.
    {"incmode 1", enc | rd | load, nullptr, [](settings_record& r) { r.incmode = 1; },
     {{12, 0x4000}}},
    {"incmode 3", enc | rd | load, nullptr, [](settings_record& r) { r.incmode = 3; },
     {{12, 0xC000}}},
    {"handwrite off, self bit, incmode 2", enc | rd | load, nullptr,
     [](settings_record& r) { r.handmode = 1, r.selfmode = 1, r.incmode = 2; }, {{12, 0x8300}}},
    {"any non-zero handmode is bit 9", enc, nullptr, [](settings_record& r) { r.handmode = 7; },
     {{12, 0x0200}}},

    // Slogans: character 2i high, 2i + 1 low; only a pager read takes them.
    {"slogan byte order", enc | rd, nullptr,
     [](settings_record& r) {
         // Each slogan has 20 characters in 10 words, starting at word 17. Characters 0 and 1 of
         // the first, 0x41 and 0x42, make 0x4142 there, and characters 18 and 19 fall in word 17 +
         // 9 = 26. The second slogan starts at 27, and the last character of the fourth is the low
         // half of word 17 + 30 + 9 = 56.
         r.welcome1[0] = 'A', r.welcome1[1] = 'B';
         r.welcome1[18] = 0xB0, r.welcome1[19] = 0xA1;
         r.welcome2[0] = 'C';
         r.welcome4[19] = 'z';
     },
     {{17, 0x4142}, {26, 0xB0A1}, {27, 0x4300}, {56, 0x007A}}},
    {"a loaded file leaves the slogans", load, nullptr, nullptr,
     {{17, 0x4142}, {26, 0xB0A1}, {56, 0x007A}}},

    // The alert time is in the file only; loading ignores it.
    {"saved image has bit 12", file | load, nullptr, nullptr, {{10, 0x1204}}},
    {"alerttime 1 saved", file, nullptr, [](settings_record& r) { r.alerttime = 1; },
     {{10, 0x2204}}},
    {"alerttime 2 saved", file, nullptr, [](settings_record& r) { r.alerttime = 2; },
     {{10, 0x4204}}},
    {"alerttime never reaches the pager", enc, nullptr, [](settings_record& r) { r.alerttime = 2; },
     {}},

    // The checks of a read image: version first, then the marker.
    {"language 0 fails the version check", enc, nullptr,
     [](settings_record& r) { r.language = 0; }, {{10, 0x0200}}, image_check::version_error},
    {"wrong marker", 0, nullptr, nullptr, {{8, 0x5AA4}}, image_check::marker_error},
    {"version checked before marker", 0, nullptr, nullptr, {{8, 0}, {10, 0x0230}},
     image_check::version_error},
};

// Builds both sides of a row once and then runs the directions it names, so encode and decode are
// held to the same record and the same words.
TEST(Codec, Vectors) {
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.what);
        settings_record start;
        if (v.before) v.before(start);
        // Built on top of start, not on the defaults, so a member that decoding must leave alone
        // is expected with the value it had before.
        settings_record want_rec = start;
        if (v.rec) v.rec(want_rec);
        eeprom_image want_img = defaults_image();
        // Words that a row does not list keep the defaults' value, so a setting that leaks into a
        // neighbouring word fails the row.
        for (auto [k, w] : v.words) want_img[k] = w;

        for (unsigned d : {unsigned(enc), unsigned(file)}) {
            if (!(v.dirs & d)) continue;
            // Junk everywhere: words 0..56 must all be written, 57..63 kept.
            eeprom_image img;
            // The junk also fills the bits above 15, so an encoder that only set or cleared single
            // bits would leave some behind. Adding the index makes each word unique: word 57 must
            // still be 0xA5A50039 afterwards, and a word copied from elsewhere would show.
            for (std::size_t k = 0; k < img.size(); ++k) img[k] = 0xA5A50000u + std::uint32_t(k);
            encode_image(want_rec, img, d == enc ? encoding::pager : encoding::file);
            for (std::size_t k = 0; k < 57; ++k)
                EXPECT_EQ(img[k], want_img[k]) << (d == enc ? "pager" : "file") << " word " << k;
            for (std::size_t k = 57; k < 64; ++k)
                EXPECT_EQ(img[k], 0xA5A50000u + k) << "word " << k << " was touched";
        }
        for (unsigned d : {unsigned(rd), unsigned(load)}) {
            if (!(v.dirs & d)) continue;
            // Decoding runs on a copy of the starting record. The comparison covers the record as
            // a whole, so members that should have been left alone are checked along with those
            // that were read.
            settings_record got = start;
            decode_image(want_img, got, d == rd ? decoding::pager_read : decoding::settings_file);
            EXPECT_EQ(got, want_rec) << (d == rd ? "read" : "load");
        }
        // Outside the direction loops on purpose of the rows with dirs 0, which have nothing else
        // to test.
        EXPECT_EQ(check_read_image(want_img), v.check);
    }
}

TEST(Codec, ChecksOnBlankImages) {
    eeprom_image zeros{}, ones;
    ones.fill(0xFFFF);
    // The marker in word 8 is wrong here as well, but the version check comes first and decides
    // the answer.
    EXPECT_EQ(check_read_image(zeros), image_check::version_error);
    // Word 10 with all its bits set passes the version check, so the marker, 0xFFFF instead of
    // 0x5AA5, is what gets reported.
    EXPECT_EQ(check_read_image(ones), image_check::marker_error);
}

TEST(Codec, Storable) {
    struct row {
        const char* what;
        setter set;
        storable want;
    };
    // 2097151 is the largest 21-bit number: 13 bits fit below the flag and 8 go into the second
    // word. One more is refused even in a slot whose flag is off. The password limit is the four
    // decimal digits its word can hold, so 9999 passes and 10000 does not.
    const row rows[] = {
        {"defaults", nullptr, storable::ok},
        {"largest address, every slot", [](settings_record& r) {
             for (auto& x : r.address) x = 2097151;
         }, storable::ok},
        {"addresses 1..7 store as empty slots", [](settings_record& r) { r.address[2] = 5; },
         storable::ok},
        {"address 2097152 in slot 4, flag off", [](settings_record& r) { r.address[3] = 2097152; },
         storable::address_too_big},
        {"stepped far past the top", [](settings_record& r) { r.address[0] = 0x00FFFFFF; },
         storable::address_too_big},
        {"password 9999", [](settings_record& r) { r.password = 9999; }, storable::ok},
        {"password 0", [](settings_record& r) { r.password = 0; }, storable::ok},
        {"password 10000", [](settings_record& r) { r.password = 10000; },
         storable::password_too_big},
        {"address reported first", [](settings_record& r) {
             // Both limits are broken at once, and the address must win.
             r.password = 10000, r.address[1] = 3000000;
         }, storable::address_too_big},
    };
    for (const auto& rw : rows) {
        settings_record r;
        // A null setter leaves the default record, which has to be storable.
        if (rw.set) rw.set(r);
        EXPECT_EQ(check_storable(r), rw.want) << rw.what;
    }
}

// An address the guard would refuse must still not spill out of its word.
TEST(Codec, OversizedAddressStaysInsideSixteenBits) {
    settings_record r;
    // Twenty-four bits, three more than the two words can hold, with the flag on as well.
    r.address[0] = 0x00FFFFFF, r.a1 = 1;
    eeprom_image img{};
    encode_image(r, img, encoding::pager);
    // The image elements are wider than the 16 bits of a word, so a bit carried past bit 15 would
    // stay visible here. Only the words that encoding writes are looked at.
    for (std::size_t k = 0; k < 57; ++k) EXPECT_EQ(img[k] >> 16, 0u) << "word " << k;
}

}  // namespace
