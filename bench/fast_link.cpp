// The two link paces side by side, on the real clock against the simulated
// chip (write cycle 1.5 ms): a whole read (F2) and a whole write with its
// read-back (F3), at the standard 976 us clock phase and on the fast link's
// 10 us. Prints the wall times, their ratio, and whether the fast F3 made its
// goal of 0.25 s and the fast F2 its goal of 0.05 s.
#include <benchmark/benchmark.h>

#include <chrono>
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

// The writer and a pager in it on slot 1, powered and idle, with a screen
// for the progress squares.
struct machine {
    explicit machine(clock& c, wire_pace pace)
        : chip(c), writer(&chip), w{bus, c, 0x378, 0x379, pace} {
        bus.attach(1, &writer);
        bus.outb(0x378, 0xF1);
        for (int j = 0; j < 64; ++j) eeprom[std::size_t(j)] = static_cast<std::uint32_t>(0x5A00 + j * 0x0101);
    }
    eeprom_93c46 chip;
    sim_writer writer;
    port_bus bus;
    writer_port w;
    framebuffer fb;
    word_array eeprom{}, eepary{};
    word_done squares = [this](int j) { progress_square(fb, j); };
};

struct figures {
    double f2_ms[2] = {0, 0}, f3_ms[2] = {0, 0};
    bool verified[2] = {false, false};
};

const wire_pace paces[2] = {wire_pace{}, wire_pace{10, 1000, true}};

void f2(benchmark::State& state, int which, figures& out) {
    real_clock clk;
    machine m(clk, paces[which]);
    for (auto _ : state) {
        const auto t0 = steady::now();
        eeprd(m.w, m.eepary, m.squares);
        out.f2_ms[which] = std::chrono::duration<double, std::milli>(steady::now() - t0).count();
    }
}

void f3(benchmark::State& state, int which, figures& out) {
    real_clock clk;
    machine m(clk, paces[which]);
    for (auto _ : state) {
        const auto t0 = steady::now();
        eepwr(m.w, m.eeprom, m.squares);
        checkwrite(m.w, m.eepary, m.squares);
        out.f3_ms[which] = std::chrono::duration<double, std::milli>(steady::now() - t0).count();
    }
    out.verified[which] = m.eepary == m.eeprom;
    if (!out.verified[which]) state.SkipWithError("the read-back differs from what was written");
}

}  // namespace
}  // namespace pagerid

int main(int argc, char** argv) {
    using namespace pagerid;
    figures fig;
    const char* names[2] = {"standard", "fast_10us"};
    for (int which = 0; which < 2; ++which) {
        benchmark::RegisterBenchmark((std::string("F2/") + names[which]).c_str(),
                                     [&fig, which](benchmark::State& s) { f2(s, which, fig); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("F3/") + names[which]).c_str(),
                                     [&fig, which](benchmark::State& s) { f3(s, which, fig); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("F2: standard %.0f ms, fast %.1f ms, %.0f times faster (goal <= 50 ms: %s)\n", fig.f2_ms[0],
                fig.f2_ms[1], fig.f2_ms[0] / fig.f2_ms[1], fig.f2_ms[1] <= 50 ? "met" : "MISSED");
    std::printf("F3: standard %.0f ms, fast %.1f ms, %.0f times faster (goal <= 250 ms: %s), verified %s/%s\n",
                fig.f3_ms[0], fig.f3_ms[1], fig.f3_ms[0] / fig.f3_ms[1], fig.f3_ms[1] <= 250 ? "met" : "MISSED",
                fig.verified[0] ? "yes" : "no", fig.verified[1] ? "yes" : "no");
    return 0;
}
