// How close the real clock keeps to what is asked: the 3,393 one-unit waits
// of a whole read, back to back. Every wait must last at least 976 us; the
// sum should stay within 0.3 % of 3,393 x 976 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "link/link.hpp"
#include "platform/clock.hpp"

namespace {

using steady = std::chrono::steady_clock;

constexpr int waits = 3393;

struct figures {
    double ratio = 0;
    double shortest_us = 0, longest_us = 0;
    bool done = false;
};

double us_between(steady::time_point a, steady::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

void waits_of_one_unit(benchmark::State& state, figures& out) {
    pagerid::real_clock clk;
    for (auto _ : state) {
        double shortest = 1e18, longest = 0;
        const auto start = steady::now();
        auto t = start;
        for (int i = 0; i < waits; ++i) {
            clk.wait_us(pagerid::wait_unit_us);
            const auto n = steady::now();
            const double d = us_between(t, n);
            shortest = std::min(shortest, d);
            longest = std::max(longest, d);
            t = n;
        }
        out.ratio = us_between(start, t) / (double(waits) * pagerid::wait_unit_us);
        out.shortest_us = shortest;
        out.longest_us = longest;
        out.done = true;
        state.counters["ratio"] = out.ratio;
        state.counters["shortest_us"] = shortest;
        state.counters["longest_us"] = longest;
    }
}

}  // namespace

int main(int argc, char** argv) {
    figures f;
    benchmark::RegisterBenchmark("real_clock/3393_waits_of_976us",
                                 [&f](benchmark::State& s) { waits_of_one_unit(s, f); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (f.done) {
        std::printf("wall / (%d x %u us) = %.5f (target <= 1.003)\n", waits, pagerid::wait_unit_us,
                    f.ratio);
        std::printf("shortest wait %.2f us for %u us asked%s; longest %.1f us\n", f.shortest_us,
                    pagerid::wait_unit_us, f.shortest_us < pagerid::wait_unit_us ? " (EARLY)" : "",
                    f.longest_us);
    }
    return 0;
}
