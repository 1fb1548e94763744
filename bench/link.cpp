// The link's two costs: a whole eeprd on the real clock against a port that
// only keeps time (how far its wall time stays from the waits the protocol
// asks for), and the CPU one eepwr + checkwrite takes against the simulated
// chip on the virtual clock (what every simulated test run pays).
#include <time.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "draw/frames.hpp"
#include "link/link.hpp"
#include "screen/framebuffer.hpp"
#include "ports/port_io.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"

namespace pagerid {
namespace {

using steady = std::chrono::steady_clock;

// Latches data and shows status 0x7F (DO reads high): nothing to
// simulate, so the run is all waits and port calls.
class timing_port : public parallel_port {
public:
    std::uint8_t read(int reg) override { return reg == 0 ? data_ : reg == 1 ? 0x7F : 0xFF; }
    void write(int reg, std::uint8_t v) override {
        if (reg == 0) data_ = v;
    }

private:
    std::uint8_t data_ = 0;
};

// The writer on slot 1 of a port bus, lines powered and idle, and a screen
// for the progress squares.
struct machine {
    explicit machine(clock& c, parallel_port& port) : w{bus, c, 0x378, 0x379} {
        bus.attach(1, &port);
        bus.outb(0x378, 0xF1);
    }
    port_bus bus;
    writer_port w;
    framebuffer fb;
    word_array eeprom{}, eepary{};
    word_done squares = [this](int j) { progress_square(fb, j); };
};

// 3,393 one-unit waits and one of 50 units.
constexpr double read_asked_us = 3393.0 * wait_unit_us + 50.0 * wait_unit_us;

struct read_figures {
    double ratio = 0, wall_ms = 0;
    bool done = false;
};

void eeprd_real_clock(benchmark::State& state, read_figures& out) {
    real_clock clk;
    timing_port port;
    machine m(clk, port);
    for (auto _ : state) {
        const auto t0 = steady::now();
        eeprd(m.w, m.eeprom, m.squares);
        const double us = std::chrono::duration<double, std::micro>(steady::now() - t0).count();
        out.ratio = us / read_asked_us;
        out.wall_ms = us / 1000;
        out.done = true;
        state.counters["ratio"] = out.ratio;
    }
    if (m.eeprom[0] != 0xFFFF) state.SkipWithError("DO reads high: every word must be 0xFFFF");
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct cycle_figures {
    double cpu_ms_mean = 0, cpu_ms_max = 0;
    bool done = false;
};

void write_and_check_sim(benchmark::State& state, cycle_figures& out) {
    virtual_clock clk;
    eeprom_93c46 chip(clk);
    sim_writer writer(&chip);
    machine m(clk, writer);
    for (int j = 0; j < 64; ++j) m.eeprom[j] = static_cast<std::uint32_t>(0x5A00 + j * 0x0101);
    double total = 0, worst = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const double t0 = thread_cpu_ms();
        eepwr(m.w, m.eeprom, m.squares);
        checkwrite(m.w, m.eepary, m.squares);
        const double ms = thread_cpu_ms() - t0;
        total += ms;
        worst = std::max(worst, ms);
        ++n;
    }
    for (int j = 0; j < 64; ++j)
        if (m.eepary[j] != m.eeprom[j]) {
            state.SkipWithError("the read-back differs from what was written");
            return;
        }
    out.cpu_ms_mean = total / double(n);
    out.cpu_ms_max = worst;
    out.done = true;
    state.counters["cpu_ms_max"] = worst;
}

}  // namespace
}  // namespace pagerid

int main(int argc, char** argv) {
    using namespace pagerid;
    read_figures rf;
    cycle_figures cf;
    benchmark::RegisterBenchmark("eeprd/real_clock/timing_port",
                                 [&rf](benchmark::State& s) { eeprd_real_clock(s, rf); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("eepwr_checkwrite/virtual_clock/sim_chip",
                                 [&cf](benchmark::State& s) { write_and_check_sim(s, cf); })
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (rf.done)
        std::printf("eeprd: wall %.1f ms / asked %.1f ms = %.5f (target <= 1.003)\n", rf.wall_ms,
                    read_asked_us / 1000, rf.ratio);
    if (cf.done)
        std::printf("eepwr + checkwrite on the simulated chip: %.2f ms CPU, worst %.2f ms "
                    "(target < 20 ms)\n",
                    cf.cpu_ms_mean, cf.cpu_ms_max);
    return 0;
}
