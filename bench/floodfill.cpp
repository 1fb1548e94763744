// Flood fill over the whole screen: the worst case a panel fill can meet.
#include <benchmark/benchmark.h>

#include "screen/framebuffer.hpp"

namespace {

using pagerid::framebuffer;

// An empty screen, filled again and again (the fill passes over its own colour).
void whole_empty_screen(benchmark::State& state) {
    framebuffer fb;
    fb.setfillstyle(1, 7);
    for (auto _ : state) {
        fb.floodfill(320, 240, 15);
        benchmark::DoNotOptimize(fb.getpixel(639, 479));
    }
    state.SetItemsProcessed(state.iterations() * pagerid::screen_w * pagerid::screen_h);
}
BENCHMARK(whole_empty_screen)->Unit(benchmark::kMicrosecond);

// Walls every fourth column, open alternately at the bottom and the top: one
// path that snakes over the whole screen.
void whole_screen_serpentine(benchmark::State& state) {
    framebuffer fb;
    fb.setcolor(15);
    for (int x = 2, k = 0; x < pagerid::screen_w; x += 4, ++k)
        k % 2 ? fb.line(x, 1, x, 479) : fb.line(x, 0, x, 478);
    fb.setfillstyle(1, 7);
    for (auto _ : state) {
        fb.floodfill(0, 0, 15);
        benchmark::DoNotOptimize(fb.getpixel(639, 479));
    }
}
BENCHMARK(whole_screen_serpentine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
