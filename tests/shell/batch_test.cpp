// The system's operations without the form: an image's addresses stepped as
// F3 steps the form's, journal rows found again, and the journal's state told.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "files/journal_file.hpp"
#include "files/save_file.hpp"
#include "settings/codec.hpp"
#include "session/pager_files.hpp"
#include "session/journal.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

eeprom_image image_with(std::uint32_t a1, std::uint32_t a2, std::uint16_t incmode, bool a2_on = true) {
    settings_record rec;
    rec.address[0] = a1;
    rec.address[1] = a2;
    rec.a1 = 1;
    rec.a2 = a2_on ? 1 : 0;
    rec.incmode = incmode;
    eeprom_image img{};
    for (std::size_t k = 57; k < 64; ++k) img[k] = std::uint32_t(0xA000 + k);
    encode_image(rec, img, encoding::pager);
    img[13] = 0x1234;  // a word no encoding writes: must stay
    return img;
}

// A journal row's image as write --journal-row finds it.
bool row_image(const std::string& path, long n, eeprom_image& img, std::string& what, std::string& error) {
    journal_file j;
    journal_table t;
    return j.open(path, error) && read_journal(j, t, error) && journal_row_image(t, path, n, img, what, error);
}

}  // namespace

TEST(StepImage, AddressesStepAsF3StepsTheFormAndNothingElseChanges) {
    struct row {
        std::uint32_t a1, a2;
        std::uint16_t incmode;
        bool a2_on;
        std::uint32_t want1, want2;
    };
    const row rows[] = {
        {12345, 15, 1, true, 12346, 8},    // address 2 wraps inside its block of eight
        {12345, 8, 1, true, 12346, 9},
        {12345, 5, 1, true, 12346, 0},     // 5 is never encoded: the slot stays empty
        {12345, 15, 2, true, 12346, 15},   // address 1 only
        {12345, 15, 0, true, 12345, 15},   // no stepping
        {12345, 15, 3, true, 12345, 15},
        {255, 100, 1, false, 256, 101},    // an address that is off steps, and stays off
    };
    for (const auto& rw : rows) {
        eeprom_image img = image_with(rw.a1, rw.a2, rw.incmode, rw.a2_on);
        const eeprom_image before = img;
        step_image_addresses(img);
        settings_record got;
        decode_image(img, got, decoding::settings_file);
        EXPECT_EQ(got.address[0], rw.want1) << rw.a1 << "/" << rw.a2 << " incmode " << rw.incmode;
        if (rw.a2 > 7) {
            EXPECT_EQ(got.address[1], rw.want2) << rw.a1 << "/" << rw.a2 << " incmode " << rw.incmode;
            EXPECT_EQ(got.a2, rw.a2_on ? 1 : 0);
        }
        for (std::size_t k = rw.a2 > 7 ? 4 : 2; k < 64; ++k) EXPECT_EQ(img[k], before[k]) << "word " << k;
        // The same as F3 encoding the stepped form.
        settings_record form;
        decode_image(before, form, decoding::settings_file);
        step_addresses(form);
        eeprom_image f3 = before;
        encode_image(form, f3, encoding::pager);
        if (rw.a1 > 7) {
            EXPECT_EQ(img[0], f3[0]);
            EXPECT_EQ(img[1], f3[1]);
        }
    }
}

TEST(JournalRows, TheImageOfARowIsFoundWhateverTheOtherFieldsHold) {
    test::scoped_tempdir dir;
    const eeprom_image a = image_with(12345, 15, 1), b = image_with(777, 0, 0);
    journal_entry e;
    e.time = "2026-12-24T10:21:50+01:00";
    e.operation = "write";
    e.outcome = "write fail";
    e.detail = "word 50: wrote 0x1234, read 0x1230";
    const char* quoted = "A \"QUOTED\", LINE";
    settings_record held;
    for (int i = 0; quoted[i]; ++i) held.welcome1[i] = std::uint8_t(quoted[i]);
    e.held = held;
    e.image = a;
    std::string text = journal_header() + journal_row(e);
    e.outcome = "refused";
    e.image.reset();
    text += journal_row(e);
    e.outcome = "write ok";
    e.image = b;
    text += journal_row(e);
    test::write_file("j.csv", text);

    eeprom_image got{};
    std::string what, error;
    ASSERT_TRUE(row_image("j.csv", 1, got, what, error)) << error;
    EXPECT_EQ(got, a);
    EXPECT_EQ(what, "row 1 of 3: write, write fail, 2026-12-24T10:21:50+01:00");
    ASSERT_TRUE(row_image("j.csv", -1, got, what, error)) << error;
    EXPECT_EQ(got, b);
    ASSERT_TRUE(row_image("j.csv", -3, got, what, error)) << error;
    EXPECT_EQ(got, a);
    EXPECT_FALSE(row_image("j.csv", 2, got, what, error));
    EXPECT_EQ(error, "row 2 of the journal holds no image (row 2 of 3: write, refused, 2026-12-24T10:21:50+01:00)");
    EXPECT_FALSE(row_image("j.csv", 4, got, what, error));
    EXPECT_FALSE(row_image("j.csv", -4, got, what, error));
    test::write_file("not.csv", "a,b,c\r\n1,2,3\r\n");
    EXPECT_FALSE(row_image("not.csv", 1, got, what, error));
    EXPECT_NE(error.find("is no journal"), std::string::npos) << error;
}

TEST(JournalState, ARowThatCannotBeWrittenIsToldUntilOneCan) {
    test::scoped_tempdir dir;
    test::rig r;
    eeprom_93c46 chip(r.clk, {}, test::all_words(0xFFFF));
    sim_writer w(&chip);
    r.plug_writer(w);
    journal_file j;
    std::string error;
    ASSERT_TRUE(j.open("j.csv", error)) << error;
    r.s.parts().journal = &j;
    std::vector<bool> told;
    r.s.parts().journal_written = [&told](bool written) { told.push_back(written); };

    r.s.read();
    ignore_file_size_signal();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit full = saved;
    full.rlim_cur = rlim_t(test::read_file("j.csv").size());  // no room for one more row
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    r.s.read();
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    r.s.read();
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}
