// The command words: read, write and verify one pager (or a batch) and end,
// with an exit status per outcome, for scripts and the technician's shell.
// No window and no graphics: every step is the pager session's, the same as
// the form's F2 and F3.
#pragma once
#include "commands/command_options.hpp"

namespace pagerid {

class file_store;
class journal_file;
class pager_session;
class run_stop;
struct slogan_choice;

struct command_run {
    const command_options& o;
    pager_session& s;
    journal_file* journal;  // null: none kept
    const run_stop& stop;   // a signal: the run ends after the pager under way
    file_store& files;      // slogan.txt, for a write or verify from settings
    const slogan_choice& slogan;  // how slogan.txt is read
};

// Runs o.command (read, write or verify) and returns the exit status
// (command_status, or 128 + N after signal N). The session is started up
// and shut down here.
int run_command(const command_run& r);

}  // namespace pagerid
