// pagerid probe: every writer this PC could use, and why not where it cannot:
// each parallel port the kernel has, each FTDI adapter on USB, and whether a
// writer answers there (detection, then the power-down sequence).
#pragma once
#include <ostream>
#include <string>

#include "platform/clock.hpp"
#include "platform/event_log.hpp"
#include "ports/port_io.hpp"

namespace pagerid {

class file_store;
struct writer_setup;

// Where /dev, /proc and /sys are looked for: "" is the machine's own; a test
// gives a folder holding a made-up tree.
struct probe_roots {
    std::string sysroot;
};

// One line per device on out; 0 when a writer answered on one of them, 1
// when none did.
int probe_devices(const probe_roots& roots, clock& clk, std::ostream& out);

// The writers set up from --writer values instead: each, and whether a
// writer answers on the bus; 0 when one does.
int probe_setup(const writer_setup& ws, port_io& io, clock& clk, event_log& log, file_store& files,
                std::ostream& out);

}  // namespace pagerid
