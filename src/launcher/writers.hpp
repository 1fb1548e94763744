// The writer backends, one table by the prefix of the --writer value. Each
// puts what it opens on a slot of the port bus; the system finds the writer
// there as it would on a PC, whatever the backend.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "ports/port_io.hpp"
#include "sim/sim_hardware.hpp"

namespace pagerid {

// What the system will see and what owns it.
struct writer_setup {
    explicit writer_setup(clock& c) : clk(c), sim(c) {}
    clock& clk;  // USB adapters pace their lines by it
    port_bus bus;
    sim_hardware sim;
    std::vector<std::unique_ptr<parallel_port>> real;
    // One phrase per writer, for the window title: "simulated writer
    // (pager.bin)", "/dev/parport0 at 0x378", "FT232R USB adapter A12345".
    std::vector<std::string> described;
};

// Why a writer could not be set up: a value that makes no sense is a bad
// command line (status 2); a device that is missing, or there but cannot be
// used (held by another driver, no permission, a refused claim), ends the
// run as a missing writer does (status 1), for ppdev and USB adapters alike.
enum class writer_error { none, bad_value, unusable };

struct writer_backend {
    const char* prefix;  // the value itself, or its start up to ':' or ','
    const char* usage;
    writer_error (*add)(std::string_view value, writer_setup& ws, std::string& error);
};

std::span<const writer_backend> writer_backends();

// The writers set up, in words for the window title: "simulated writer
// (pager.bin)", "FT232R USB adapter A12345, /dev/parport0 at 0x278", or
// "no writer".
std::string describe_writers(const writer_setup& ws);

// Every value through its backend (auto when there is none), then the
// simulated devices onto the bus.
writer_error set_up_writers(const std::vector<std::string>& values, writer_setup& ws,
                            std::string& error);

}  // namespace pagerid
