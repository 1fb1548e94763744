// One emulated ppdev port in a testbed with the simulated writer and its
// 93C46 behind it on the real clock, and a folder to run the program in.
#pragma once
#include <string>
#include <vector>

#include "devices/ppdev_device.hpp"
#include "devices/testbed.hpp"
#include "platform/clock.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/rig.hpp"
#include "support/run_binary.hpp"

namespace pagerid::test {

struct ppdev_bench {
    // other_driver: a driver bound to the port as well (e.g. "lp").
    explicit ppdev_bench(const eeprom_93c46::image& words = eeprom_93c46::blank(), eeprom_options opt = {},
                         std::string other_driver = "")
        : chip(clk, opt, words), writer(&chip), dev(writer, std::move(other_driver)) {
        dev.install(tb, 0, 0x378);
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

    real_clock clk;  // a real writer's chip programs in real time
    eeprom_93c46 chip;
    sim_writer writer;
    emulated_ppdev dev;
    testbed tb;  // after the device: its handlers stop first
    scoped_tempdir dir;
};

}  // namespace pagerid::test
