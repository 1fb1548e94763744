// The writer on an FTDI USB adapter, on the real clock, against the test
// double charging each USB transfer what it costs on the adapter's bus
// (usb_costs: full speed for an FT232R, high speed for an FT232H):
//  - a whole eeprd in standard mode, against the waits the protocol asks
//    for (3,443 units of 976 us, 3.36 s; target: within 1.5 times that);
//  - a whole eepwr + checkwrite with the link's waits cut to 10 us, as a
//    fast link mode would ask.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "link/link.hpp"
#include "ports/ftdi_port.hpp"
#include "ports/port_io.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"
#include "support/ftdi_double.hpp"

namespace pagerid {
namespace {

using steady = std::chrono::steady_clock;

// The writer on an adapter that keeps host time on host, the link at pace.
struct machine {
    machine(real_clock& host, wire_pace pace, ftdi_chip kind, test::usb_costs costs, eeprom_options opt)
        : chip(wire, opt), writer(&chip), w{bus, host, 0x378, 0x379, pace} {
        auto d = std::make_unique<test::ftdi_double>(host, kind, writer, wire, costs);
        usb = d.get();
        std::string description;
        port = open_ftdi_writer(std::move(d), "", host, error, description, nullptr);
        if (!port) return;
        bus.attach(1, port.get());
        bus.outb(0x378, 0xF1);
    }
    virtual_clock wire;
    eeprom_93c46 chip;
    sim_writer writer;
    test::ftdi_double* usb = nullptr;
    std::string error;
    std::unique_ptr<ftdi_port> port;
    port_bus bus;
    writer_port w;
    word_array eeprom{}, eepary{};
};

constexpr double read_asked_us = (3393.0 + 50.0) * wait_unit_us;

struct figures {
    double read_ms[2] = {0, 0};
    double fast_ms[2] = {0, 0};
    double fast_write_ms[2] = {0, 0};
};

test::usb_costs costs_of(ftdi_chip kind) {
    return kind == ftdi_chip::ft232r ? test::usb_costs::full_speed() : test::usb_costs::high_speed();
}

void whole_read(benchmark::State& state, ftdi_chip kind, double& out_ms) {
    real_clock host;
    machine m(host, wire_pace{}, kind, costs_of(kind), {});
    if (!m.port) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    for (auto _ : state) {
        const auto t0 = steady::now();
        eeprd(m.w, m.eeprom);
        const double us = std::chrono::duration<double, std::micro>(steady::now() - t0).count();
        out_ms = us / 1000;
        state.counters["ratio"] = us / read_asked_us;
    }
    if (m.eeprom[0] != 0xFFFF) state.SkipWithError("a blank chip must read 0xFFFF");
}

void fast_write_and_check(benchmark::State& state, ftdi_chip kind, double& out_ms,
                          double& write_ms) {
    real_clock host;
    eeprom_options quick;
    quick.twp_us = 5;  // a chip that keeps up with the fast link
    machine m(host, wire_pace{10, 1000, true}, kind, costs_of(kind), quick);
    if (!m.port) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    for (int j = 0; j < 64; ++j) m.eeprom[std::size_t(j)] = static_cast<std::uint32_t>(0x5A00 + j * 0x0101);
    for (auto _ : state) {
        const auto t0 = steady::now();
        eepwr(m.w, m.eeprom);
        const auto t1 = steady::now();
        checkwrite(m.w, m.eepary);
        out_ms = std::chrono::duration<double, std::milli>(steady::now() - t0).count();
        write_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        state.counters["wall_ms"] = out_ms;
    }
    for (int j = 0; j < 64; ++j)
        if (m.eepary[std::size_t(j)] != m.eeprom[std::size_t(j)]) {
            state.SkipWithError("the read-back differs from what was written");
            return;
        }
}

}  // namespace
}  // namespace pagerid

int main(int argc, char** argv) {
    using namespace pagerid;
    figures f;
    const ftdi_chip kinds[2] = {ftdi_chip::ft232r, ftdi_chip::ft232h};
    for (int i = 0; i < 2; ++i) {
        const std::string name = ftdi_model_of(kinds[i]).name;
        benchmark::RegisterBenchmark(("eeprd/standard/" + name).c_str(),
                                     [&f, i, &kinds](benchmark::State& s) {
                                         whole_read(s, kinds[i], f.read_ms[i]);
                                     })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("eepwr_checkwrite/10us_phases/" + name).c_str(),
                                     [&f, i, &kinds](benchmark::State& s) {
                                         fast_write_and_check(s, kinds[i], f.fast_ms[i], f.fast_write_ms[i]);
                                     })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int i = 0; i < 2; ++i) {
        const char* name = ftdi_model_of(kinds[i]).name;
        if (f.read_ms[i] > 0)
            std::printf("%s eeprd, standard: %.0f ms / asked %.0f ms = %.3f (target <= 1.5)\n", name,
                        f.read_ms[i], read_asked_us / 1000, f.read_ms[i] * 1000 / read_asked_us);
        if (f.fast_ms[i] > 0)
            std::printf("%s eepwr + checkwrite, 10 us phases: %.0f ms (eepwr %.0f ms)\n", name,
                        f.fast_ms[i], f.fast_write_ms[i]);
    }
    return 0;
}
