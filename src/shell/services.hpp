// Everything the system runs on, chosen and assembled by the launcher: the
// services of the rooms below, handed to the system's main as one bundle.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "draw/slogan.hpp"
#include "files/files.hpp"
#include "keys/keys.hpp"
#include "platform/clock.hpp"
#include "platform/event_log.hpp"
#include "ports/port_io.hpp"
#include "screen/console.hpp"
#include "screen/graphics.hpp"

namespace pagerid {

class journal_file;

struct platform {
    graphics& gfx;
    console& con;
    port_io& io;
    clock& clk;
    event_log& log;
    file_store& files;
    wire_pace pace = {};              // how fast the writer's lines are clocked
    journal_file* journal = nullptr;  // every read and write noted; null: none
    // Why no writer may answer, found while the backends were set up (ports
    // missing, permissions, drivers holding a port, an adapter that cannot
    // be used): shown with the message when none does.
    std::vector<std::string> start_notes = {};
    // Told after each journal row whether it could be written.
    std::function<void(bool written)> journal_written = {};
    // How slogan.txt is read: --slogan-encoding and the locale's verdict.
    slogan_choice slogan = {};
};

}  // namespace pagerid
