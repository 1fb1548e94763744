// The window under a private Xvfb: how long a key takes to show its effect
// (target: presented within one 60 Hz frame, 16.7 ms), what the process
// burns while it waits for a key (target: about nothing), and how often it
// presents while the system draws without pause (at most about 60 a second),
// and what the open window costs: resident memory and threads (targets: at
// most 30 MB and 5 threads), and how long opening it takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/window/x_server.hpp"
#include "screen/framebuffer.hpp"
#include "window/sdl_window.hpp"

namespace {

using steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_between(steady::time_point a, steady::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// When each generation was first presented.
class present_log {
public:
    void seen(std::uint64_t g) {
        const auto now = steady::now();
        {
            std::lock_guard lk(mu_);
            gen_ = g;
            at_ = now;
            ++count_;
        }
        cv_.notify_all();
    }
    // Time of the first present showing generation g or later.
    bool wait_for(std::uint64_t g, steady::time_point& at) {
        std::unique_lock lk(mu_);
        if (!cv_.wait_for(lk, 10s, [&] { return gen_ >= g; })) return false;
        at = at_;
        return true;
    }
    long count() {
        std::lock_guard lk(mu_);
        return count_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::uint64_t gen_ = 0;
    steady::time_point at_{};
    long count_ = 0;
};

// One xdotool for the whole run, fed a command a line.
class key_sender {
public:
    key_sender() : f_(popen("xdotool - 2>/dev/null", "w")) {}
    ~key_sender() {
        if (f_) pclose(f_);
    }
    key_sender(const key_sender&) = delete;
    key_sender& operator=(const key_sender&) = delete;
    bool ok() const { return f_ != nullptr; }
    void send(const std::string& cmd) {
        std::fputs((cmd + "\n").c_str(), f_);
        std::fflush(f_);
    }

private:
    std::FILE* f_;
};

// VmRSS, VmHWM (kB) and Threads of this process.
struct process_size {
    long rss_kb = -1, peak_kb = -1, threads = -1;
};

process_size read_process_size() {
    process_size p;
    std::ifstream f("/proc/self/status");
    std::string key;
    long value = 0;
    while (f >> key) {
        if (key == "VmRSS:" && f >> value) p.rss_kb = value;
        else if (key == "VmHWM:" && f >> value) p.peak_kb = value;
        else if (key == "Threads:" && f >> value) p.threads = value;
    }
    return p;
}

struct figures {
    std::vector<double> key_to_screen_ms, byte_to_screen_ms;
    process_size open_size, end_size;
    double open_ms = -1;
    double idle_cpu_percent = -1;
    double presents_per_second = -1;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size())))];
}

struct rig {
    pagerid::framebuffer& fb;
    pagerid::key_source& keys;
    present_log& presents;
    key_sender& xdo;
    figures& out;
};

void key_to_screen(benchmark::State& state, rig& r) {
    int colour = 1;
    for (auto _ : state) {
        r.out.key_to_screen_ms.clear();
        r.out.byte_to_screen_ms.clear();
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(40ms);  // a key after a quiet moment, as a user types
            const auto sent = steady::now();
            r.xdo.send("key a");
            if (r.keys.next() != 'a') {
                state.SkipWithError("unexpected key byte");
                return;
            }
            const auto got = steady::now();
            // What a field change draws: a value box's worth of pixels.
            colour = colour % 15 + 1;
            r.fb.setfillstyle(1, colour);
            r.fb.bar(100, 100, 206, 115);
            steady::time_point shown;
            if (!r.presents.wait_for(r.fb.generation(), shown)) {
                state.SkipWithError("never presented");
                return;
            }
            r.out.key_to_screen_ms.push_back(ms_between(sent, shown));
            r.out.byte_to_screen_ms.push_back(ms_between(got, shown));
        }
        state.counters["median_ms"] = percentile(r.out.key_to_screen_ms, 0.5);
        state.counters["p95_ms"] = percentile(r.out.key_to_screen_ms, 0.95);
        state.counters["max_ms"] = percentile(r.out.key_to_screen_ms, 1.0);
    }
}

void idle_cpu(benchmark::State& state, rig& r) {
    for (auto _ : state) {
        std::thread user([&] {
            std::this_thread::sleep_for(3s);
            r.xdo.send("key b");
        });
        const double cpu0 = process_cpu_ms();
        const auto t0 = steady::now();
        const auto b = r.keys.next();  // the window waits with the system
        const double cpu = process_cpu_ms() - cpu0;
        const double wall = ms_between(t0, steady::now());
        user.join();
        if (b != 'b') state.SkipWithError("unexpected key byte");
        r.out.idle_cpu_percent = 100.0 * cpu / wall;
        state.counters["cpu_percent"] = r.out.idle_cpu_percent;
    }
}

void presents_while_drawing(benchmark::State& state, rig& r) {
    for (auto _ : state) {
        const long before = r.presents.count();
        const auto t0 = steady::now();
        int i = 0;
        while (steady::now() - t0 < 2s) {  // a long operation drawing all the time
            r.fb.putpixel(i % 640, 200 + (i / 640) % 50, i % 16);
            ++i;
            if (i % 64 == 0) std::this_thread::sleep_for(100us);
        }
        std::this_thread::sleep_for(50ms);
        const double seconds = ms_between(t0, steady::now()) / 1e3;
        r.out.presents_per_second = double(r.presents.count() - before) / seconds;
        state.counters["presents_per_s"] = r.out.presents_per_second;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --window-scale=N: the window's scale (default 1; 0 the largest that fits the 2000 x 1500 screen, 3).
    int scale = 1;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--window-scale=", 0) == 0) {
            scale = std::atoi(argv[i] + 15);
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!pagerid::test::have_program("Xvfb") || !pagerid::test::have_program("xdotool")) {
        std::printf("window benchmark skipped: needs Xvfb and xdotool\n");
        return 0;
    }
    pagerid::test::x_server server;
    if (server.display().empty()) {
        std::printf("window benchmark skipped: Xvfb did not start\n");
        return 0;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);

    pagerid::framebuffer fb;
    present_log presents;
    pagerid::window_options opt;
    opt.scale = scale;
    std::printf("window scale %d\n", scale);
    opt.on_present = [&](std::uint64_t g) { presents.seen(g); };
    figures f;
    int rc = pagerid::run_in_window(fb, opt, [&](pagerid::display& d, pagerid::key_source& keys) {
        std::string err;
        const auto t0 = steady::now();
        if (!d.open(fb, err)) {
            std::printf("window benchmark: no window: %s\n", err.c_str());
            return 1;
        }
        f.open_ms = ms_between(t0, steady::now());
        f.open_size = read_process_size();
        const unsigned long id = pagerid::test::find_window();
        if (!id || !pagerid::test::focus_window(id)) {
            std::printf("window benchmark: window not found or not focusable\n");
            return 1;
        }
        key_sender xdo;
        if (!xdo.ok()) return 1;
        rig r{fb, keys, presents, xdo, f};
        benchmark::RegisterBenchmark("window/key_to_screen_100_keys",
                                     [&r](benchmark::State& s) { key_to_screen(s, r); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("window/idle_cpu_3s_waiting_for_a_key",
                                     [&r](benchmark::State& s) { idle_cpu(s, r); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("window/presents_while_drawing_2s",
                                     [&r](benchmark::State& s) { presents_while_drawing(s, r); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        f.end_size = read_process_size();
        d.close();
        return 0;
    });
    if (!f.key_to_screen_ms.empty()) {
        std::printf("key to screen (xdotool to present, 100 keys): median %.2f ms, p95 %.2f ms, "
                    "max %.2f ms (target <= 16.7)\n",
                    percentile(f.key_to_screen_ms, 0.5), percentile(f.key_to_screen_ms, 0.95),
                    percentile(f.key_to_screen_ms, 1.0));
        std::printf("  of which byte read to present: median %.2f ms, max %.2f ms\n",
                    percentile(f.byte_to_screen_ms, 0.5), percentile(f.byte_to_screen_ms, 1.0));
    }
    if (f.open_ms >= 0) {
        std::printf("window open (to its first present): %.1f ms\n", f.open_ms);
        std::printf("process with the window open: RSS %.1f MB, %ld threads; after the keys and drawing: "
                    "RSS %.1f MB (peak %.1f MB), %ld threads (target <= 30 MB, <= 5 threads)\n",
                    double(f.open_size.rss_kb) / 1024, f.open_size.threads, double(f.end_size.rss_kb) / 1024,
                    double(f.end_size.peak_kb) / 1024, f.end_size.threads);
    }
    if (f.idle_cpu_percent >= 0)
        std::printf("CPU while waiting for a key: %.3f %% of one core (target about 0)\n",
                    f.idle_cpu_percent);
    if (f.presents_per_second >= 0)
        std::printf("presents a second while drawing without pause: %.1f (at most about 60)\n",
                    f.presents_per_second);
    return rc;
}
