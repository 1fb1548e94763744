// One emulated FT232R or FT232H in a testbed with the simulated writer and
// its 93C46 behind its pins, the chip on the adapter's byte times, and a
// folder to run the program in.
#pragma once
#include <string>
#include <vector>

#include "devices/ftdi_device.hpp"
#include "devices/testbed.hpp"
#include "platform/clock.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

namespace pagerid::test {

// The emulation answers each usbdevfs request in 60-270 us, several times
// slower in a sanitizer build or on a loaded machine: the emulated FT232H's
// million samples a second may then come back more slowly than its clock
// plays them, and the program's start-up check rightly refuses the adapter
// as bus-paced. Such a run cannot show anything else, so the case is
// skipped, saying so; the cases run alone (RUN_SERIAL) to make it rare.
inline bool refused_as_bus_paced(const std::string& error) {
    return error.find("does not follow the rate set") != std::string::npos;
}

struct ftdi_bench {
    explicit ftdi_bench(ftdi_chip kind, const eeprom_93c46::image& words = eeprom_93c46::blank(),
                        eeprom_options opt = {}, std::uint32_t bytes_per_baud = 16)
        : chip(wire, opt, words), writer(&chip), dev(kind, writer, wire, bytes_per_baud) {
        dev.install(tb);
        write_file(dir.path() / "hzk16", std::string(32, '\0'));
    }
    run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return tb.run(dir.path(), args, env);
    }
    std::string file(const char* name) const { return slurp(dir.path() / name); }
    eeprom_93c46::image words() {
        std::lock_guard<std::mutex> g(dev.lock());
        return chip.words();
    }

    virtual_clock wire;  // follows the adapter's byte times
    eeprom_93c46 chip;
    sim_writer writer;
    emulated_ftdi dev;
    testbed tb;  // after the device: its handlers stop first
    scoped_tempdir dir;
};

}  // namespace pagerid::test
