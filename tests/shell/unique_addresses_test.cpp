// F3 with --unique-addresses: an address the journal shows went to another
// pager is refused as a value out of range is (the message area, the bell,
// a key), nothing written; the pager in the writer holding it itself is no
// clash; without the option the form is as it always was.
#include <gtest/gtest.h>

#include <algorithm>

#include "files/journal_file.hpp"
#include "session/journal.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/run_binary.hpp"
#include "support/session.hpp"

using namespace pagerid;

namespace {

// The journal's row of a write that gave address 1 = a to some pager.
std::string gave(std::uint32_t a) {
    journal_entry e;
    e.time = "2026-12-30T14:02:33+01:00";
    e.operation = "write";
    e.outcome = "write ok";
    settings_record held;
    held.address[0] = a;
    held.a1 = 1;
    e.held = held;
    return journal_row(e);
}

// A pager holding address 1 = 12345, on.
eeprom_93c46::image holding_12345() {
    eeprom_93c46::image im = eeprom_93c46::blank();
    for (int k = 0; k < 17; ++k) im[std::size_t(k)] = 0;
    im[0] = 0x8030;
    im[1] = 0x3900;
    im[8] = 0x5AA5;
    im[10] = 0x0004;
    return im;
}

struct form_with_journal : test::session {
    form_with_journal(eeprom_93c46::image words, const std::string& journal, bool unique = true)
        : chip(r.clk, {}, words), w(&chip) {
        plug(w);
        test::write_file(dir.path() / "pagerid-journal.csv", journal);
        std::string err;
        EXPECT_TRUE(j.open((dir.path() / "pagerid-journal.csv").string(), err)) << err;
        r.s.parts().journal = &j;
        r.pf.unique_addresses = unique;
        r.a.rec.address[0] = 12345;
        r.a.rec.a1 = 1;
    }
    std::string journal() const { return test::slurp(dir.path() / "pagerid-journal.csv"); }
    eeprom_93c46 chip;
    sim_writer w;
    journal_file j;
};

const char* write_ok = "text 250 370 10 \"WRITE OK !\"";

}  // namespace

TEST(UniqueAddresses, AnAddressGivenToAnotherPagerIsRefusedWithTheBell) {
    const std::string journal = journal_header() + gave(777) + gave(12345);
    form_with_journal f(eeprom_93c46::blank(), journal);
    const std::size_t from = f.mark();
    f.run("F3 x");
    EXPECT_EQ(f.count(write_ok), 0);
    EXPECT_EQ(f.chip.words(), eeprom_93c46::blank()) << "nothing written";
    const auto texts = f.texts(from);
    const test::text_event line1{50, 370, 10, " ADDRESS 1 12345 IS GIVEN ALREADY ."};
    const test::text_event line2{50, 390, 10, " JOURNAL ROW 2, 2026-12-30 14:02"};
    EXPECT_NE(std::find(texts.begin(), texts.end(), line1), texts.end()) << f.log();
    EXPECT_NE(std::find(texts.begin(), texts.end(), line2), texts.end()) << f.log();
    EXPECT_EQ(f.bells(from), 1);
    const auto before_bell = test::lines_before_bells(f);
    ASSERT_FALSE(before_bell.empty());
    EXPECT_NE(before_bell.back().find("JOURNAL ROW 2"), std::string::npos) << "the bell with the message on screen";
    // The pager was read to see whether it holds the address itself: its
    // backup, then the refusal naming the row.
    const std::string after = f.journal().substr(journal.size());
    EXPECT_NE(after.find(",before,blank pager,"), std::string::npos) << after;
    EXPECT_NE(after.find(",write,refused,\"ADDRESS 1 12345 went to a pager on 2026-12-30 14:02, journal row 2\","),
              std::string::npos)
        << after;
}

TEST(UniqueAddresses, ThePagerHoldingItItselfAndAFreeAddressAreWritten) {
    struct write_case {
        const char* what;
        eeprom_93c46::image words;
        std::string journal;
        bool unique;
        bool read_first;  // the pager read to tell whether it is the one the address went to
    };
    const write_case cases[] = {
        {"the pager that holds it", holding_12345(), journal_header() + gave(12345), true, true},
        {"an address nobody has", eeprom_93c46::blank(), journal_header() + gave(777), true, false},
        {"without --unique-addresses", eeprom_93c46::blank(), journal_header() + gave(12345), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form_with_journal f(c.words, c.journal, c.unique);
        const std::size_t from = f.mark();
        f.run("F3");
        EXPECT_EQ(f.count(write_ok), 1) << f.log();
        EXPECT_EQ(f.bells(from), 0);
        EXPECT_EQ(f.chip.word(0), 0x8030);
        EXPECT_EQ(f.chip.word(1), 0x3900);
        const std::string after = f.journal().substr(c.journal.size());
        EXPECT_EQ(after.find(",before,") != std::string::npos, c.read_first) << after;
        EXPECT_NE(after.find(",write,write ok,"), std::string::npos) << after;
    }
}

TEST(UniqueAddresses, AJournalThatCannotBeReadRefusesTheWrite) {
    form_with_journal f(eeprom_93c46::blank(), "no journal at all\r\n");
    const std::size_t from = f.mark();
    f.run("F3 x");
    EXPECT_EQ(f.count(write_ok), 0);
    EXPECT_EQ(f.chip.words(), eeprom_93c46::blank());
    EXPECT_EQ(f.count("\" CANNOT LOOK THE ADDRESSES UP .\""), 1) << f.log();
    EXPECT_EQ(f.bells(from), 1);
}
