// One emulated FT232R or FT232H in a testbed with the simulated writer and
// its 93C46 behind its pins, the chip on the adapter's byte times, and a
// folder to run the program in.
#pragma once
#include <cstdio>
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
// slower in a sanitizer build or on a loaded machine, and the program's
// start-up check then finds that the samples come back more slowly than the
// clock plays them and settles on a slower rate. A refusal of the adapter
// is a fault of the program, unless the machine could not carry the samples
// even at the last rate the program tried: the emulated chip then spent a
// good part of its time waiting for the host to take them.
inline std::string too_slow_for(const emulated_ftdi& dev) {
    const double held = dev.held_back();
    if (held < 0.05) return "";
    char b[240];
    std::snprintf(b, sizeof b,
                  "this machine is too slow for the emulated adapter: at the last rate the "
                  "program set (%.0f bytes/s) the emulated chip waited %.0f%% of its time for "
                  "the host to take its samples",
                  dev.byte_rate(), held * 100);
    return b;
}

struct ftdi_bench {
    explicit ftdi_bench(ftdi_chip kind, const eeprom_93c46::image& words = eeprom_93c46::blank(),
                        eeprom_options opt = {}, emulated_facts facts = {})
        : chip(wire, opt, words), writer(&chip), dev(kind, writer, wire, facts) {
        dev.install(tb);
        write_file(dir.path() / "hzk16", std::string(32, '\0'));
    }
    run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        return tb.run(dir.path(), args, env);
    }
    std::string file(const char* name) const { return slurp(dir.path() / name); }
    // Why a refusal of the adapter is no fault here; empty when it is one.
    std::string too_slow() const { return too_slow_for(dev); }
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
