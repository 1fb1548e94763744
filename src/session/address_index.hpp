// Which addresses went to which pager, as the journal tells it: its write
// rows indexed by address, kept up to date from the rows appended since the
// last look (by this run or by another in the same folder), so that no
// address is given to a second pager by mistake: two pagers on one address
// both receive, and show, each other's messages.
//
// A pager is followed through the journal by its backups. The row of what a
// pager held, just before a write row, names the pager that write went to
// when it holds (switched on, in the same slot) an address an earlier write
// gave to that pager alone: a pager written again stays that pager, and the
// addresses it held before are no longer its. A write with no such row (the form's F3, a
// write --no-backup, a pager the journal never saw) is a pager of its own.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/journal_file.hpp"
#include "settings/record.hpp"

namespace pagerid {

// One address as a write row gave it.
struct address_grant {
    long row = 0;    // the write row: 1 is the first row after the header, as --journal-row counts
    long pager = 0;  // the pager it went to: the first write row of that pager
    int slot = 0;    // 0..3: ADDRESS 1..4
    std::array<char, 17> when{};  // "2026-12-30 14:02", from the row's time
};

// An address about to be written that went to another pager.
struct address_clash {
    int slot = 0;  // of the pager about to be written: 0..3
    std::uint32_t address = 0;
    address_grant given;
    // "ADDRESS 1 1234567 went to a pager on 2026-12-30 14:02, journal row 812"
    std::string text() const;
};

class address_index {
public:
    // Up to date with j: the rows appended since the last update, or the
    // whole file when it is another file now (or was made anew). False with
    // the reason; the index is then as it was.
    bool update(journal_file& j, std::string& error);

    // Takes the journal's text: from its first line (the columns' names)
    // after clear(), then any rows appended after what was taken. False
    // with the reason when the first line names no journal's columns.
    bool take(std::string_view text, std::string& error);
    void clear();

    // Rows taken, the header not counted.
    long rows() const { return rows_; }

    // The addresses switched on in next (the settings an image gives) that
    // went to another pager, one per slot at the most, in slot order. Not
    // another pager: the pager in the writer, known by `now` (the settings
    // its words give, when they were read) -- an address it holds in that
    // slot, switched on, or any address of the pager the journal knows it
    // as; nor the pager of write row `restoring` (writing that row's image
    // puts its pager back).
    std::vector<address_clash> clashes(const settings_record& next, const settings_record* now = nullptr,
                                       long restoring = 0) const;

private:
    struct slot_value {
        std::uint32_t address = 0;
        bool on = false;
    };
    using slots = std::array<slot_value, 4>;

    bool take_header(std::string_view line, std::string& error);
    void take_row(const std::vector<std::string_view>& fields);
    // The pager the journal knows by the addresses a pager holds; 0: none.
    long pager_holding(const slots& held) const;

    // Column numbers of what the index reads; -1 when the journal has none.
    int col_time_ = -1, col_operation_ = -1, col_outcome_ = -1;
    std::array<int, 4> col_address_{{-1, -1, -1, -1}}, col_on_{{-1, -1, -1, -1}};
    int last_col_ = -1;
    bool header_ = false;

    long rows_ = 0;
    bool before_ = false;  // the row taken last is a backup that read right
    slots before_slots_{};

    // Every address given, in one pool: the grants of one address chained
    // from first_ (a grant of an address written over stays in the pool,
    // unchained).
    struct chained {
        address_grant grant;
        std::int32_t next = -1;
    };
    std::vector<chained> grants_;
    std::unordered_map<std::uint32_t, std::int32_t> first_;
    // By row number (pagers are numbered by their first write row): the
    // addresses each pager holds now, and the pager each write row went to.
    struct held_addresses {
        std::array<std::uint32_t, 4> address{};
        int count = 0;
    };
    std::vector<held_addresses> held_;
    std::vector<long> pager_of_row_;

    journal_mark mark_;
    // The text taken last ended inside a row, whose line end comes with
    // the next text.
    bool open_row_ = false;
};

}  // namespace pagerid
