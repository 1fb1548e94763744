// The command words: read, write and verify one pager (or a batch) and end,
// with an exit status per outcome, for scripts and the technician's shell.
// No window and no graphics; the writer, its link and every check are the
// system's own (shell/batch.hpp).
#pragma once
#include <string>

#include "launcher/options.hpp"
#include "platform/clock.hpp"
#include "platform/event_log.hpp"
#include "ports/port_io.hpp"

namespace pagerid {

class file_store;
class journal_file;
class signal_watch;
struct slogan_choice;

struct command_run {
    const launch_options& o;
    port_io& io;
    clock& clk;
    event_log& log;
    file_store& files;
    journal_file* journal;  // null: none kept
    signal_watch& signals;
    wire_pace pace;
    const slogan_choice& slogan;  // how slogan.txt is read
};

// Runs o.command (read, write or verify) and returns the exit status
// (command_status, or 128 + N after signal N).
int run_command(const command_run& r);

}  // namespace pagerid
