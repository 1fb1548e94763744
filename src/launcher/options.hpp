// The launcher's command line: it chooses the platform backends and where the
// run keeps its files; the system itself reads no arguments.
#pragma once
#include <string>
#include <vector>

#include "commands/command_options.hpp"

namespace pagerid {

// The command word's own options (command_options) and the launcher's.
struct launch_options : command_options {
    enum class video { window, headless } vid = video::window;
    enum class clock_kind { automatic, real, virt } clk = clock_kind::automatic;
    enum class link_kind { standard, fast } link = link_kind::standard;
    std::string keys_script;           // --keys
    std::string keys_file;             // --keys-file
    bool keys_wait = false;            // --keys-end=wait: wait for a signal when they run out
    std::string screenshot;            // --screenshot
    std::string log;                   // --log
    std::string trace;                 // --trace
    std::vector<std::string> writers;  // --writer values, in order; empty = auto
    std::string dir;                   // -C, --dir: the working folder
    std::string journal = "pagerid-journal.csv";  // --journal; "none" = off
    bool journal_given = false;
    unsigned phase_us = 10;            // --phase-us, the fast link's clock phase
    bool phase_given = false;          // --phase-us was given (only with --link=fast)
    int scale = 0;                     // --scale, 0 = fit the display
    // --slogan-encoding: how slogan.txt is read.
    enum class slogan_reading { automatic, gb2312, utf8 } slogan = slogan_reading::automatic;
    bool unique_addresses = false;     // --unique-addresses: F3 refuses an address given before
    bool help = false, version = false;
    bool quiet_given = false, verbose_given = false;

    // Before the writers are known: a real writer runs on the real clock
    // whatever this says (the launcher settles it once they are set up).
    bool uses_real_clock() const {
        if (clk == clock_kind::automatic && command != command_word::none) return !simulated_only();
        if (clk == clock_kind::automatic) return vid == video::window;
        return clk == clock_kind::real;
    }
    // Every writer named is a simulated one (or none): no real device.
    bool simulated_only() const;
    bool journal_on() const { return journal != "none"; }
};

// False with a message when the command line is not understood. GNU style:
// --opt=X and --opt X, -C DIR, -h, -V, unambiguous abbreviations, and --
// ending the options.
bool parse_options(const std::vector<std::string>& args, launch_options& out, std::string& error);

const char* usage_text();

std::string version_text();

}  // namespace pagerid
