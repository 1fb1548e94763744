// Everything the form runs on beside its pager session, chosen and assembled
// by the launcher: the screen, the keys, the clock, the log and the data
// files, handed to the system's main as one bundle.
#pragma once
#include <string>
#include <vector>

#include "draw/slogan.hpp"
#include "files/files.hpp"
#include "keys/keys.hpp"
#include "platform/clock.hpp"
#include "platform/event_log.hpp"
#include "screen/console.hpp"
#include "screen/graphics.hpp"

namespace pagerid {

struct platform {
    graphics& gfx;
    console& con;
    clock& clk;
    event_log& log;
    file_store& files;
    // Why no writer may answer, found while the backends were set up (ports
    // missing, permissions, drivers holding a port, an adapter that cannot
    // be used): shown with the message when none does.
    std::vector<std::string> start_notes = {};
    // How slogan.txt is read: --slogan-encoding and the locale's verdict.
    slogan_choice slogan = {};
    // --unique-addresses: F3 refuses an address the journal shows went to
    // another pager.
    bool unique_addresses = false;
};

}  // namespace pagerid
