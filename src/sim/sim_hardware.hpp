// The simulated machine's parallel-port devices: writers with or without a
// pager, plain ports, and the files the pagers are kept in.
#pragma once
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/clock.hpp"
#include "ports/port_io.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/sim_options.hpp"

namespace pagerid {

class pager_file_claim;

class sim_hardware {
public:
    // clk drives every chip; a pager file that cannot be saved is reported on
    // err (once until a save works again). Neither is owned.
    explicit sim_hardware(const clock& clk, std::FILE* err = stderr);
    // The end is a power loss for every pager: a cycle whose time is up is
    // completed (and saved), one the clock has not seen to its end is lost
    // and its file keeps the words from before it.
    ~sim_hardware();
    sim_hardware(const sim_hardware&) = delete;
    sim_hardware& operator=(const sim_hardware&) = delete;

    // Adds the writer (loading its pager file) and the plain ports of cfg.
    // False with a message, and nothing added, when a slot is taken, the
    // pager file exists but cannot be read, or another run holds it (then
    // *in_use is set).
    bool add(const sim_config& cfg, std::string& error, bool* in_use = nullptr);

    // Puts every device on its slot of bus; they must outlive its use.
    void attach_to(port_bus& bus);

    // The device on slot 1..3, the pager in the writer there; null for none.
    parallel_port* device(int slot);
    eeprom_93c46* chip(int slot);
    // A writer whose pager a person seats (seated=FILE): its run needs the
    // real clock, or the settle time of a watch would pass in no time.
    bool seated_by_file() const { return seated_by_file_; }

private:
    struct pager_store;
    struct slot_devices {
        std::unique_ptr<pager_file_claim> claim;
        std::unique_ptr<pager_store> store;
        std::unique_ptr<eeprom_93c46> chip;
        std::unique_ptr<parallel_port> port;  // declared last: it uses the chip
    };
    slot_devices* at(int slot);

    const clock& clk_;
    std::FILE* err_;
    std::array<slot_devices, 3> slots_;
    bool seated_by_file_ = false;
};

}  // namespace pagerid
