// commands/: the command words and probe — options in, text or JSON Lines
// out; a batch is a loop over the pager session.
//
// What a command word is asked to do, as the launcher's options give it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pagerid {

struct command_options {
    // A command word (the first plain argument) runs one job without the
    // form and ends; none is the form.
    enum class command_word { none, read, write, verify, probe, show, diff } command = command_word::none;
    std::vector<std::string> files;  // show and diff: the files named
    std::string image;         // --image: a pager image file
    std::string settings;      // --settings: a file in foreign.set's format
    bool json = false;         // --json: JSON Lines on standard output
    bool journal_row_given = false;
    long journal_row = 0;      // --journal-row: 1 the first row, -1 the last
    long count = 1;            // --count: pagers in a row; 0 (--count=endless): no end
    bool count_given = false;
    bool wait_for_pager = false;    // --wait-for-pager: the writer watched between pagers, no key
    std::uint32_t settle_ms = 300;  // --settle: how long a pager must answer, or not, to count
    bool settle_given = false;
    bool keep_going = false;        // --keep-going: a failed or refused pager does not end a batch
    // --allow-reuse: ADDRESS k+1 may be one that went to another pager
    // when bit k is set (all four without a list).
    unsigned reuse_slots = 0;
    bool force = false;        // --force: write an image that fails the read checks
    bool no_backup = false;    // --no-backup: no read of what the pager held before a write
    bool raw = false;          // --raw: read saves the words whatever the checks say
    int verbosity = 1;         // 0 --quiet, 1, 2 --verbose
    // The locale's character set: text results are printed in it (JSON is
    // UTF-8 always); empty, UTF-8 or ASCII print UTF-8.
    std::string text_charset;

    // show and diff work on files alone: no writer, no journal.
    bool on_files_alone() const { return command == command_word::show || command == command_word::diff; }
};

// The exit statuses of the command words.
namespace command_status {
constexpr int done = 0;
constexpr int no_writer = 1;     // no writer answered, the device cannot be used, the writer was not
                                 // powered down, or an output could not be written
constexpr int usage = 2;         // the command line, or a file it names, cannot be used; nothing written
constexpr int read_failed = 4;   // the pager could not be read (the reason is said)
constexpr int write_failed = 5;  // the write or the verify failed (a word differs, no chip answered,
                                 // the port failed); a batch that stopped after some pagers
}  // namespace command_status

}  // namespace pagerid
