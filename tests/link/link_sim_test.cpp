// The link against the simulated 93C46: what a pager would hold.
#include <gtest/gtest.h>

#include "link/link.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

struct chip_rig {
    explicit chip_rig(const eeprom_93c46::image& words, eeprom_options opt = {}) : chip(r.clk, opt, words) {
        r.plug_writer(w);
    }
    test::rig r;
    eeprom_93c46 chip;
    sim_writer w{&chip};
};

}  // namespace

TEST(LinkChip, ReadGivesTheChipBackWordForWord) {
    chip_rig t(test::word_pattern());
    test::eeprd(t.r);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(t.r.a.eeprom[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << k;
}

TEST(LinkChip, WriteThenCheckRoundTrips) {
    chip_rig t(eeprom_93c46::image{});
    for (int k = 0; k < 64; ++k) t.r.a.eeprom[std::size_t(k)] = 0x12340000u | test::word_pattern()[std::size_t(k)];
    test::eepwr(t.r);
    test::checkwrite(t.r);
    EXPECT_EQ(t.chip.words(), test::word_pattern()) << "only the low half of each element is written";
    for (int k = 0; k < 64; ++k) EXPECT_EQ(t.r.a.eepary[std::size_t(k)], test::word_pattern()[std::size_t(k)]) << k;
    EXPECT_FALSE(t.chip.write_enabled()) << "the write ends with the chip write-disabled";
}

TEST(LinkChip, NoPagerReadsAllOnes) {
    test::rig r;
    sim_writer empty(nullptr);
    r.plug_writer(empty);
    test::eeprd(r);
    for (auto w : r.a.eeprom) EXPECT_EQ(w, 0xFFFFu);
}

TEST(LinkChip, ProtectedOrSlowChipsFailTheReadBack) {
    eeprom_options wp, slow;
    wp.write_protected = true;
    slow.twp_us = 30000;  // longer than the link waits for a busy chip
    for (const auto& opt : {wp, slow}) {
        chip_rig t(eeprom_93c46::blank(), opt);
        for (int k = 0; k < 64; ++k) t.r.a.eeprom[std::size_t(k)] = test::word_pattern()[std::size_t(k)];
        test::eepwr(t.r);
        test::checkwrite(t.r);
        EXPECT_NE(t.r.a.eepary, t.r.a.eeprom);
    }
}

// The link waits for a chip that is still programming: parts as slow as the
// datasheets allow take the whole image; one slower than the wait does not.
TEST(LinkChip, WriteWaitsForABusyChip) {
    struct row {
        std::uint32_t twp_us;
        bool taken;
    };
    const row rows[] = {{1500, true}, {3905, true}, {6000, true}, {10000, true}, {15000, true},
                        {19000, true}, {30000, false}};
    for (const auto& rw : rows) {
        eeprom_options opt;
        opt.twp_us = rw.twp_us;
        chip_rig t(eeprom_93c46::blank(), opt);
        for (int k = 0; k < 64; ++k) t.r.a.eeprom[std::size_t(k)] = test::word_pattern()[std::size_t(k)];
        test::eepwr(t.r);
        test::checkwrite(t.r);
        EXPECT_EQ(t.r.a.eepary == t.r.a.eeprom, rw.taken) << "twp " << rw.twp_us;
        if (rw.taken) {
            for (int k = 0; k < 64; ++k)
                EXPECT_EQ(t.chip.word(k), test::word_pattern()[std::size_t(k)]) << "twp " << rw.twp_us << " word " << k;
        }
    }
}
