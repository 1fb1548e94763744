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

eeprom_93c46::image pattern() {
    eeprom_93c46::image im{};
    for (int k = 0; k < 64; ++k) im[std::size_t(k)] = std::uint16_t(0x8001 ^ (k * 0x1357));
    return im;
}

}  // namespace

TEST(LinkChip, ReadGivesTheChipBackWordForWord) {
    chip_rig t(pattern());
    test::eeprd(t.r);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(t.r.a.eeprom[std::size_t(k)], pattern()[std::size_t(k)]) << k;
}

TEST(LinkChip, WriteThenCheckRoundTrips) {
    chip_rig t(eeprom_93c46::image{});
    for (int k = 0; k < 64; ++k) t.r.a.eeprom[std::size_t(k)] = 0x12340000u | pattern()[std::size_t(k)];
    test::eepwr(t.r);
    test::checkwrite(t.r);
    EXPECT_EQ(t.chip.words(), pattern()) << "only the low half of each element is written";
    for (int k = 0; k < 64; ++k) EXPECT_EQ(t.r.a.eepary[std::size_t(k)], pattern()[std::size_t(k)]) << k;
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
    slow.twp_us = 4000;  // the link leaves 3,904 us between a word and the next
    for (const auto& opt : {wp, slow}) {
        chip_rig t(eeprom_93c46::blank(), opt);
        for (int k = 0; k < 64; ++k) t.r.a.eeprom[std::size_t(k)] = pattern()[std::size_t(k)];
        test::eepwr(t.r);
        test::checkwrite(t.r);
        EXPECT_NE(t.r.a.eepary, t.r.a.eeprom);
    }
}
