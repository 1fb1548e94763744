// pagerid probe's devices: every writer this PC could use, found where the
// kernel lists them (each parallel port, each FTDI adapter on USB) or set up
// from --writer values, opened and handed to the probe's report.
#pragma once
#include <ostream>
#include <string>

#include "commands/command_options.hpp"
#include "platform/clock.hpp"
#include "ports/port_io.hpp"

namespace pagerid {

struct writer_setup;

// Where /dev, /proc and /sys are looked for: "" is the machine's own; a test
// gives a folder holding a made-up tree.
struct probe_roots {
    std::string sysroot;
};

// The report on out; 0 when a writer answered on one of the devices, 1
// when none did.
int probe_devices(const probe_roots& roots, clock& clk, std::ostream& out, const command_options& o = {});

// The writers set up from --writer values instead: each, and whether a
// writer answers on the bus; 0 when one does.
int probe_setup(const writer_setup& ws, port_io& io, clock& clk, std::ostream& out, const command_options& o = {});

}  // namespace pagerid
