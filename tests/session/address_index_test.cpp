// The journal's write rows by address: which addresses went to which pager,
// a pager followed through its backups, the pager in the writer and the
// pager a restored row belongs to never taken for another, and the rows
// counted as --journal-row counts them.
#include "session/address_index.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/journal_file.hpp"
#include "session/journal.hpp"
#include "support/rig.hpp"

using namespace pagerid;

namespace {

// A pager's four slots: {address, on}.
struct slot {
    std::uint32_t address = 0;
    bool on = false;
};
using slots = std::vector<slot>;

settings_record holding(const slots& s) {
    settings_record r;
    for (std::size_t k = 0; k < s.size() && k < 4; ++k) {
        r.address[k] = s[k].address;
        r.flag(int(k)) = s[k].on ? 1 : 0;
    }
    return r;
}

std::string row(const char* operation, const char* outcome, const slots& s, const char* detail = "") {
    journal_entry e;
    e.time = "2026-12-30T14:02:33+01:00";
    e.operation = operation;
    e.outcome = outcome;
    e.detail = detail;
    // Rows without a pager's settings keep their columns empty, as the
    // session writes them.
    if (!s.empty()) e.held = holding(s);
    e.image = eeprom_image{};
    return journal_row(e);
}
std::string written(const slots& s) { return row("write", "write ok", s); }
std::string backup(const slots& s) { return row("before", "read ok", s); }

address_index indexed(const std::string& rows) {
    address_index ix;
    std::string error;
    EXPECT_TRUE(ix.take(journal_header() + rows, error)) << error;
    return ix;
}

struct clash_case {
    const char* what;
    std::string rows;
    slots next;
    std::optional<slots> now;  // the pager in the writer, when its words were read
    long restoring;
    // Clashes as "slot:row", in slot order.
    std::vector<std::string> want;
};

std::vector<std::string> found(const address_index& ix, const clash_case& c) {
    const settings_record next = holding(c.next);
    const std::optional<settings_record> now = c.now ? std::optional(holding(*c.now)) : std::nullopt;
    std::vector<std::string> out;
    for (const address_clash& k : ix.clashes(next, now ? &*now : nullptr, c.restoring))
        out.push_back(std::to_string(k.slot + 1) + ":" + std::to_string(k.given.row));
    return out;
}

}  // namespace

TEST(AddressIndex, WhichAddressesWentToAnotherPager) {
    const slots a = {{12345, true}, {15, true}};
    const clash_case cases[] = {
        {"a write gives every address switched on", written(a), {{12345, true}, {15, true}}, {}, 0, {"1:1", "2:1"}},
        {"in any slot", written(a), {{15, true}, {0, false}, {0, false}, {12345, true}}, {}, 0, {"1:1", "4:1"}},
        {"an address switched off is given to nobody", written({{12345, false}}), {{12345, true}}, {}, 0, {}},
        {"nor is one switched off in the pager about to be written", written(a), {{12345, false}}, {}, 0, {}},
        {"only a write that went through gives",
         row("write", "write fail", a) + row("write", "no pager", a) + row("write", "refused", {}) +
             row("read", "read ok", a) + backup(a),
         {{12345, true}}, {}, 0, {}},
        {"the pager in the writer holds it already, in that slot", written(a), {{12345, true}}, slots{{12345, true}}, 0,
         {}},
        {"the pager holds it, though the journal shows two pagers with it", written(a) + written(a), {{12345, true}},
         slots{{12345, true}}, 0, {}},
        {"held switched off, or in another slot, by a pager the journal does not know: a clash",
         written(a), {{12345, true}}, slots{{12345, false}, {12345, true}}, 0, {"1:1"}},
        {"the pager the journal knows by its words may move an address to another slot", written(a),
         {{15, true}, {12345, true}}, slots{{12345, true}, {15, true}}, 0, {}},
        {"another pager's words do not make it that pager", written(a) + written({{777, true}}), {{12345, true}},
         slots{{777, true}}, 0, {"1:1"}},
        {"a pager written again gives up what it held",
         written(a) + backup(a) + written({{12400, true}, {8, true}}), {{12345, true}, {15, true}}, {}, 0, {}},
        {"and holds what it got", written(a) + backup(a) + written({{12400, true}}), {{12400, true}}, {}, 0, {"1:3"}},
        {"a backup next to its write only: a row between leaves them apart",
         written(a) + backup(a) + row("read", "read ok", a) + written({{12400, true}}), {{12345, true}}, {}, 0,
         {"1:1"}},
        {"a backup of a blank pager is another pager", written(a) + row("before", "blank pager", {}) + written(a),
         {{12345, true}}, {}, 0, {"1:3"}},
        {"two pagers on one address: the later row is named", written(a) + written(a), {{12345, true}}, {}, 0,
         {"1:2"}},
        {"restoring a write row puts its pager back", written(a), {{12345, true}, {15, true}}, {}, 1, {}},
        {"restoring the first row of a pager written again since",
         written(a) + backup(a) + written(a), {{12345, true}}, {}, 1, {}},
        {"restoring one pager's row says nothing of another's", written(a) + written(a), {{12345, true}}, {}, 1,
         {"1:2"}},
        {"restoring a row that is no write", backup(a) + written(a), {{12345, true}}, {}, 1, {"1:2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const address_index ix = indexed(c.rows);
        EXPECT_EQ(found(ix, c), c.want);
    }
}

TEST(AddressIndex, TheClashNamesTheAddressTheMinuteAndTheRow) {
    const address_index ix = indexed(written({{1234567, true}}) + written({{0, false}, {1234567, true}}));
    const auto c = ix.clashes(holding({{0, false}, {0, false}, {1234567, true}}));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].text(), "ADDRESS 3 1234567 went to a pager on 2026-12-30 14:02, journal row 2");
}

// The rows as the journal's own reader counts them (--journal-row), quoted
// fields with commas, quotes and line ends among them, and a journal taken a
// piece at a time as it grows.
TEST(AddressIndex, RowsAreCountedAsTheJournalsReaderCountsThem) {
    test::scoped_tempdir dir;
    std::string text = journal_header() + row("write", "write fail", {{1, true}}, "a \"quoted\", detail") +
                       row("read", "software version error", {}, "two@lines") + "\r\n" +
                       written({{12345, true}}) + row("write", "refused", {}, "x,y") + written({{12346, true}});
    // A line end inside quotes, as a spreadsheet saves a cell of two lines.
    text.replace(text.find("two@lines"), 9, "\"two\nlines\"");
    test::write_file("j.csv", text);
    journal_file j;
    std::string error;
    ASSERT_TRUE(j.open("j.csv", error)) << error;
    journal_table t;
    ASSERT_TRUE(read_journal(j, t, error)) << error;

    address_index whole;
    ASSERT_TRUE(whole.take(text, error)) << error;
    EXPECT_EQ(whole.rows(), long(t.rows.size()));
    const auto c = whole.clashes(holding({{12346, true}}));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(t.at(std::size_t(c[0].given.row - 1), "ADDRESS 1"), "12346");

    // Cut anywhere, taken piece by piece, the same: here at every row end,
    // and in the middle of the last row, with its line end in the next piece.
    address_index pieces;
    std::size_t from = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
        ASSERT_TRUE(pieces.take(std::string_view(text).substr(from, at - from), error)) << error;
        from = at;
    }
    ASSERT_TRUE(pieces.take(std::string_view(text).substr(from), error)) << error;
    EXPECT_EQ(pieces.rows(), whole.rows());
    EXPECT_EQ(pieces.clashes(holding({{12346, true}})).at(0).given.row, c[0].given.row);
}

TEST(AddressIndex, WhatIsNoJournalIsRefused) {
    address_index ix;
    std::string error;
    EXPECT_FALSE(ix.take("a,b,c\r\n1,2,3\r\n", error));
    EXPECT_NE(error.find("does not name the columns"), std::string::npos) << error;
    // A journal with no address columns gives no address.
    ASSERT_TRUE(ix.take("time,operation,outcome,detail,image\r\nT,write,write ok,,\r\n", error)) << error;
    EXPECT_EQ(ix.rows(), 1);
    EXPECT_TRUE(ix.clashes(holding({{0, true}})).empty());
}

// Brought up to date from the journal file: the rows appended since, the
// whole of a file made anew at the name, none while there is no file.
TEST(AddressIndex, UpdateTakesWhatWasAppendedOrAFileMadeAnew) {
    test::scoped_tempdir dir;
    journal_file j;
    std::string error;
    ASSERT_TRUE(j.open("j.csv", error)) << error;
    address_index ix;
    ASSERT_TRUE(ix.update(j, error)) << error;
    EXPECT_EQ(ix.rows(), 0) << "an empty journal";
    ASSERT_TRUE(j.append(journal_header(), written({{100, true}}), error)) << error;
    ASSERT_TRUE(ix.update(j, error)) << error;
    ASSERT_TRUE(j.append(journal_header(), written({{200, true}}), error)) << error;
    ASSERT_TRUE(ix.update(j, error)) << error;
    EXPECT_EQ(ix.rows(), 2);
    EXPECT_EQ(ix.clashes(holding({{200, true}})).at(0).given.row, 2);
    EXPECT_EQ(ix.clashes(holding({{100, true}})).at(0).given.row, 1);

    // Moved away: nothing at the name, then a new journal there.
    std::filesystem::rename("j.csv", "old.csv");
    ASSERT_TRUE(ix.update(j, error)) << error;
    EXPECT_EQ(ix.rows(), 0);
    ASSERT_TRUE(j.append(journal_header(), written({{300, true}}), error)) << error;
    ASSERT_TRUE(ix.update(j, error)) << error;
    EXPECT_EQ(ix.rows(), 1);
    EXPECT_TRUE(ix.clashes(holding({{100, true}})).empty());
    EXPECT_EQ(ix.clashes(holding({{300, true}})).at(0).given.row, 1);

    // A file that is no journal leaves the index as it was.
    test::write_file("j.csv", "not,a,journal\r\n");
    EXPECT_FALSE(ix.update(j, error));
    EXPECT_NE(error.find("is no journal"), std::string::npos) << error;
    EXPECT_EQ(ix.rows(), 1);
}
