// The writer on FTDI USB adapters against the parallel port, in one run, on
// the real clock: the simulated writer and chip behind the parallel port,
// and the same behind a model of an FT232R (full speed, 1 ms frames) and an
// FT232H (high speed, 125 us microframes) in synchronous bit-bang
// (tests/support/ftdi_double.hpp: FIFOs, byte clock, packets with their
// status bytes, latency timer). Figures:
//  - standard link: a whole read (eeprd) and a write with its read-back
//    (eepwr + checkwrite) against the protocol's floor (3.36 s read, 3.35 s
//    write; target within 1.02 times);
//  - fast link, 10 us phases, a chip writing in 1.5 ms: read, and write
//    with read-back (targets: read <= 0.1 s; write with read-back <= 0.35 s
//    FT232R, <= 0.25 s FT232H);
//  - a chip that never becomes ready, fast link: the write ends within
//    64 ready limits (20 ms each) plus the stream's own time;
//  - the start-up check of the adapter's byte clock (shown, no target).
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

constexpr double floor_read_s = (3393.0 * wait_unit_us + 50.0 * wait_unit_us) / 1e6;
constexpr double floor_write_s = 3432.0 * wait_unit_us / 1e6;
const wire_pace fast_pace{10, 1000, true};

// 0 parallel port, 1 FT232R, 2 FT232H.
const char* const backend_names[3] = {"parallel", "FT232R", "FT232H"};

// The writer on one backend with the link at pace; host time on the real clock.
struct machine {
    machine(int backend, wire_pace pace, eeprom_options opt)
        : chip(backend == 0 ? static_cast<const clock&>(host) : wire, opt),
          writer(&chip), w{bus, host, 0x378, 0x379, pace} {
        if (backend == 0) {
            bus.attach(1, &writer);
        } else {
            const ftdi_chip kind = backend == 1 ? ftdi_chip::ft232r : ftdi_chip::ft232h;
            auto d = std::make_unique<test::ftdi_double>(host, kind, writer, wire);
            std::string description;
            const auto t0 = std::chrono::steady_clock::now();
            port = open_ftdi_writer(std::move(d), "", host, error, description, nullptr);
            startup_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (!port) return;
            bus.attach(1, port.get());
        }
        bus.outb(0x378, 0xF1);  // powered, CS and SK low, DI high
        ok = true;
    }
    real_clock host;
    virtual_clock wire;
    eeprom_93c46 chip;
    sim_writer writer;
    std::string error;
    std::unique_ptr<ftdi_port> port;
    port_bus bus;
    writer_port w;
    word_array eeprom{}, eepary{};
    double startup_s = 0;
    bool ok = false;
};

struct figures {
    double read[3] = {}, write[3] = {}, check[3] = {};
    double fast_read[3] = {}, fast_write[3] = {}, fast_check[3] = {};
    double never_ready[3] = {}, quick_write[3] = {}, startup[3] = {};
    bool right[3] = {true, true, true};
};
figures fig;

double seconds_since(steady::time_point t0) {
    return std::chrono::duration<double>(steady::now() - t0).count();
}

void pattern(word_array& a) {
    for (int j = 0; j < 64; ++j) a[std::size_t(j)] = static_cast<std::uint32_t>(0x5A00 + j * 0x0101) & 0xFFFF;
}

void run_link(benchmark::State& state, int b, bool fast) {
    machine m(b, fast ? fast_pace : wire_pace{}, {});
    if (!m.ok) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    fig.startup[b] = m.startup_s;
    pattern(m.eeprom);
    for (auto _ : state) {
        auto t0 = steady::now();
        eepwr(m.w, m.eeprom);
        (fast ? fig.fast_write : fig.write)[b] = seconds_since(t0);
        t0 = steady::now();
        checkwrite(m.w, m.eepary);
        (fast ? fig.fast_check : fig.check)[b] = seconds_since(t0);
        word_array again{};
        t0 = steady::now();
        eeprd(m.w, again);
        (fast ? fig.fast_read : fig.read)[b] = seconds_since(t0);
        if (again != m.eeprom || m.eepary != m.eeprom) fig.right[b] = false;
    }
    if (!fig.right[b]) state.SkipWithError("the words read differ from those written");
}

// The write on the fast link with a chip that is ready at once: the time of
// the stream and its round trips alone.
void run_quick_write(benchmark::State& state, int b) {
    eeprom_options quick;
    quick.twp_us = 5;
    machine m(b, fast_pace, quick);
    if (!m.ok) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    pattern(m.eeprom);
    for (auto _ : state) {
        const auto t0 = steady::now();
        eepwr(m.w, m.eeprom);
        fig.quick_write[b] = seconds_since(t0);
    }
}

void run_never_ready(benchmark::State& state, int b) {
    eeprom_options never;
    never.twp_us = 4000000000u;
    machine m(b, fast_pace, never);
    if (!m.ok) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    pattern(m.eeprom);
    for (auto _ : state) {
        const auto t0 = steady::now();
        eepwr(m.w, m.eeprom);
        fig.never_ready[b] = seconds_since(t0);
    }
}

}  // namespace
}  // namespace pagerid

int main(int argc, char** argv) {
    using namespace pagerid;
    for (int b = 0; b < 3; ++b) {
        const std::string name = backend_names[b];
        for (bool fast : {false, true})
            benchmark::RegisterBenchmark((std::string(fast ? "fast_10us/" : "standard/") + name).c_str(),
                                         [b, fast](benchmark::State& s) { run_link(s, b, fast); })
                ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("quick_chip_write_fast/" + name).c_str(),
                                     [b](benchmark::State& s) { run_quick_write(s, b); })
            ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("never_ready_fast/" + name).c_str(),
                                     [b](benchmark::State& s) { run_never_ready(s, b); })
            ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-9s %28s %28s %22s %22s %14s %24s\n", "", "standard F2 (x 3.36 s)",
                "standard F3 (x 6.71 s)", "fast F2 (<=0.1 s)", "fast F3", "never ready",
                "(1.28 s + quick write)");
    for (int b = 0; b < 3; ++b) {
        const double f3 = fig.write[b] + fig.check[b];
        std::printf("%-9s %12.3f s = %.3f x %9.3f s = %.3f x (write %.3f x) %9.3f s %18.3f s %12.3f s %17.3f s%s\n",
                    backend_names[b], fig.read[b], fig.read[b] / floor_read_s, f3,
                    f3 / (floor_read_s + floor_write_s), fig.write[b] / floor_write_s,
                    fig.fast_read[b], fig.fast_write[b] + fig.fast_check[b], fig.never_ready[b],
                    1.28 + fig.quick_write[b], fig.right[b] ? "" : "  WORDS WRONG");
    }
    std::printf("start-up check of the byte clock: FT232R %.3f s, FT232H %.3f s\n", fig.startup[1],
                fig.startup[2]);
    std::printf("targets: standard within 1.02 x; fast F3 <= 0.35 s FT232R, <= 0.25 s FT232H; "
                "never ready <= 64 x 20 ms + the fast write's stream (%.3f s)\n",
                0.02 * 64);
    return 0;
}
