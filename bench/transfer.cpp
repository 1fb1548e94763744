// What a standard transfer costs on the real clock, side by side in one run:
// a whole F2 (eeprd) and F3 (eepwr + checkwrite) against the simulated chip,
// on a quiet machine, with another program keeping every core busy, and
// with busy threads on every core inside the benchmark itself. For
// each: the transfer's wall time against its floor (the sum of every wait
// the link asked for; target <= 1.003), the CPU its thread burnt (target
// <= 15 % of the wall time), and every wire phase traced — the time between
// two line changes against the waits asked between them — none of which may
// be short.
//
// Then what the simulated pager's file adds to an F3 (target <= 5 ms),
// measured on the virtual clock so that the link itself takes no time, with
// the file in a folder of 100,000 other files: the file there already, and
// the file missing (made by the first word), and the start-up that looks
// through the folder once. And what a settings save (F6) costs in that
// folder, first and later in a run.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "draw/frames.hpp"
#include "files/save_file.hpp"
#include "link/link.hpp"
#include "ports/port_io.hpp"
#include "screen/framebuffer.hpp"
#include "sim/sim_hardware.hpp"
#include "sim/sim_options.hpp"

namespace pagerid {
namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

std::uint64_t mono_ns() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now().time_since_epoch()).count());
}

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The wire as a logic analyser sees it: each data-register write stamped,
// and the waits the link asks for in between, in order.
struct wire_log {
    struct event {
        std::uint64_t at_ns;
        std::uint32_t asked_us;  // 0: a line change; else a wait of this many us
    };
    std::vector<event> events;
};

class traced_clock : public clock {
public:
    traced_clock(real_clock& c, wire_log& log) : c_(c), log_(log) {}
    void wait_us(std::uint32_t us) override {
        if (us) log_.events.push_back({0, us});
        c_.wait_us(us);
    }
    void delay_ms(std::uint32_t ms) override { c_.delay_ms(ms); }
    std::uint64_t now_us() const override { return c_.now_us(); }

private:
    real_clock& c_;
    wire_log& log_;
};

class traced_port : public parallel_port {
public:
    traced_port(parallel_port& p, wire_log& log) : p_(p), log_(log) {}
    std::uint8_t read(int reg) override { return p_.read(reg); }
    void write(int reg, std::uint8_t v) override {
        p_.write(reg, v);
        if (reg == 0) log_.events.push_back({mono_ns(), 0});
    }

private:
    parallel_port& p_;
    wire_log& log_;
};

struct phase_figures {
    long phases = 0, short_phases = 0;
    double floor_ms = 0;
    double shortest_margin_us = 1e18;  // the least time a phase lasted beyond what was asked
    double longest_margin_us = 0;      // and the most: a thread kept off its CPU shows here
};

// Every stretch between two line changes that had waits asked in it.
phase_figures phases_of(const wire_log& log) {
    phase_figures f;
    std::uint64_t last_change = 0;
    std::uint64_t asked_us = 0;
    for (const auto& e : log.events) {
        if (e.asked_us) {
            asked_us += e.asked_us;
            f.floor_ms += e.asked_us / 1000.0;
            continue;
        }
        if (last_change && asked_us) {
            ++f.phases;
            const double lasted_us = double(e.at_ns - last_change) / 1000.0;
            if (lasted_us < double(asked_us)) ++f.short_phases;
            f.shortest_margin_us = std::min(f.shortest_margin_us, lasted_us - double(asked_us));
            f.longest_margin_us = std::max(f.longest_margin_us, lasted_us - double(asked_us));
        }
        last_change = e.at_ns;
        asked_us = 0;
    }
    return f;
}

// What else runs while a transfer does.
enum class load { none, other_program, this_program };

// Keeps every core busy until it goes, with a spinning thread for each.
// other_program: another program in a session of its own, as a build or a
// video started from another terminal or the desktop is. this_program:
// threads of the benchmark's own process, which the scheduler weighs
// against the transfer's thread one for one (the worst case).
class busy_cores {
public:
    busy_cores(unsigned n, load kind) {
        if (kind == load::this_program) {
            spin_threads(n, stop_);
            return;
        }
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::setsid();
        std::atomic<bool> never{false};
        spin_threads(n, never);
        for (;;) ::pause();
    }
    ~busy_cores() {
        stop_ = true;
        for (auto& t : threads_) t.join();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    busy_cores(const busy_cores&) = delete;
    busy_cores& operator=(const busy_cores&) = delete;

private:
    void spin_threads(unsigned n, std::atomic<bool>& stop) {
        for (unsigned i = 0; i < n; ++i)
            threads_.emplace_back([this, &stop] {
                std::uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
    }

    pid_t pid_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

struct transfer_figures {
    const char* name = "";
    double wall_ms = 0, cpu_ms = 0;
    phase_figures ph;
    double spin_us = 0;
    bool ok = false;
};

// One transfer, standard pace, real clock, simulated chip in memory.
void run_transfer(benchmark::State& state, bool write, load kind, transfer_figures& out) {
    const bool busy = kind != load::none;
    std::unique_ptr<busy_cores> others;
    if (busy) others = std::make_unique<busy_cores>(std::max(1u, std::thread::hardware_concurrency()), kind);
    real_clock rc;
    wire_log log;
    log.events.reserve(40000);
    traced_clock clk(rc, log);
    sim_hardware hw(clk, stderr);
    sim_config cfg;
    std::string error;
    if (!parse_sim_option("sim", cfg, error) || !hw.add(cfg, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    traced_port probe(*hw.device(1), log);
    port_bus bus;
    bus.attach(1, &probe);
    bus.outb(0x378, 0xF1);
    writer_port w{bus, clk, 0x378, 0x379};
    framebuffer fb;
    word_array eeprom{}, eepary{};
    for (int j = 0; j < 64; ++j) eeprom[std::size_t(j)] = static_cast<std::uint32_t>(0x5A00 + j * 0x0101);
    const word_done squares = [&fb](int j) { progress_square(fb, j); };
    // The load settles in: the scheduler's view of a new program's weight
    // takes a second or so to grow to what it is once it runs steadily.
    if (busy) std::this_thread::sleep_for(std::chrono::seconds(2));
    for (auto _ : state) {
        log.events.clear();
        const double cpu0 = thread_cpu_ms();
        const auto t0 = steady::now();
        if (write) {
            eepwr(w, eeprom, squares);
            checkwrite(w, eepary, squares);
        } else {
            eeprd(w, eepary, squares);
        }
        out.wall_ms = std::chrono::duration<double, std::milli>(steady::now() - t0).count();
        out.cpu_ms = thread_cpu_ms() - cpu0;
    }
    out.ph = phases_of(log);
    out.spin_us = double(rc.spin_ns()) / 1000.0;
    out.ok = write ? eepary == eeprom : eepary[0] == 0xFFFF;
    if (!out.ok) state.SkipWithError("the words read back are not the ones expected");
    state.counters["wall_over_floor"] = out.wall_ms / out.ph.floor_ms;
    state.counters["cpu_percent"] = 100.0 * out.cpu_ms / out.wall_ms;
    state.counters["short_phases"] = double(out.ph.short_phases);
}

// ---- the pager's file and F6 in a crowded folder ----

struct crowded_folder {
    fs::path dir;
    bool ok = false;
    explicit crowded_folder(int files) {
        // Names built by appending: GCC 12 warns (-Wrestrict) on a literal
        // put in front of a temporary string.
        dir = fs::temp_directory_path() / "pagerid-bench-";
        dir += std::to_string(::getpid());
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return;
        for (int i = 0; i < files; ++i) {
            fs::path name = dir / "f";
            name += std::to_string(i);
            std::FILE* f = std::fopen(name.c_str(), "w");
            if (!f) return;
            std::fclose(f);
        }
        ok = true;
    }
    ~crowded_folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

struct file_figures {
    double f3_memory_ms = 0, f3_file_there_ms = 0, f3_file_made_ms = 0, start_up_ms = 0;
    double f6_first_ms = 0, f6_later_ms = 0;
    bool done = false;
};

// F3 on the virtual clock: the link waits for nothing, so the wall time is
// the simulation's and the file's. file empty: the pager in memory only.
double f3_virtual(const std::string& file, bool& ok, double* setup_ms = nullptr) {
    const auto s0 = steady::now();
    virtual_clock clk;
    sim_hardware hw(clk, stderr);
    sim_config cfg;
    std::string error;
    std::string writer = "sim";
    if (!file.empty()) writer.append(":").append(file);
    ok = parse_sim_option(writer, cfg, error) && hw.add(cfg, error);
    if (!ok) return 0;
    port_bus bus;
    hw.attach_to(bus);
    bus.outb(0x378, 0xF1);
    writer_port w{bus, clk, 0x378, 0x379};
    word_array eeprom{}, eepary{};
    for (int j = 0; j < 64; ++j) eeprom[std::size_t(j)] = static_cast<std::uint32_t>(0x1100 + j * 0x0203);
    const auto t0 = steady::now();
    if (setup_ms) *setup_ms = std::chrono::duration<double, std::milli>(t0 - s0).count();
    eepwr(w, eeprom);
    checkwrite(w, eepary);
    const double ms = std::chrono::duration<double, std::milli>(steady::now() - t0).count();
    ok = eepary == eeprom;
    return ms;
}

void pager_file_in_crowded_folder(benchmark::State& state, file_figures& out) {
    crowded_folder folder(100000);
    if (!folder.ok) {
        state.SkipWithError("cannot make the folder of 100,000 files");
        return;
    }
    const std::string pager = (folder.dir / "pager.bin").string();
    bool ok = true, all_ok = true;
    for (auto _ : state) {
        out.f3_memory_ms = f3_virtual("", ok);
        all_ok = all_ok && ok;
        // The first F3 of this process into the folder: the file is made.
        out.f3_file_made_ms = f3_virtual(pager, ok, &out.start_up_ms);
        all_ok = all_ok && ok;
        out.f3_file_there_ms = f3_virtual(pager, ok);
        all_ok = all_ok && ok;
        const std::vector<std::uint8_t> settings(200, 0x41);
        file_error err;
        const std::string set = (folder.dir / "foreign.set").string();
        auto t0 = steady::now();
        all_ok = all_ok && save_file(set, settings, err);
        out.f6_first_ms = std::chrono::duration<double, std::milli>(steady::now() - t0).count();
        t0 = steady::now();
        all_ok = all_ok && save_file(set, settings, err);
        out.f6_later_ms = std::chrono::duration<double, std::milli>(steady::now() - t0).count();
    }
    if (!all_ok) state.SkipWithError("a write, check or save failed");
    out.done = all_ok;
}

}  // namespace
}  // namespace pagerid

int main(int argc, char** argv) {
    using namespace pagerid;
    transfer_figures t[6];
    const char* names[6] = {"F2/quiet",           "F3/quiet",           "F2/every_core_busy",
                            "F3/every_core_busy", "F2/busy_in_process", "F3/busy_in_process"};
    const load kinds[3] = {load::none, load::other_program, load::this_program};
    for (int i = 0; i < 6; ++i) {
        t[i].name = names[i];
        const bool write = i % 2 == 1;
        const load kind = kinds[i / 2];
        benchmark::RegisterBenchmark((std::string("standard/real_clock/") + names[i]).c_str(),
                                     [&t, i, write, kind](benchmark::State& s) { run_transfer(s, write, kind, t[i]); })
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    file_figures ff;
    benchmark::RegisterBenchmark("pager_file_and_f6/folder_of_100000_files",
                                 [&ff](benchmark::State& s) { pager_file_in_crowded_folder(s, ff); })
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    double load[3] = {0, 0, 0};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("load average before the run %.2f; %u cores\n", load[0], std::thread::hardware_concurrency());
    for (int i = 0; i < 6; ++i) {
        const auto& x = t[i];
        if (!x.ok) continue;
        // The busy threads inside the benchmark's own process are the worst
        // case, shown beside the targets, not held to them.
        const bool held = i < 4;
        const double over = x.wall_ms / x.ph.floor_ms, cpu = 100 * x.cpu_ms / x.wall_ms;
        auto verdict = [held](bool ok) { return !held ? "no target" : ok ? "met" : "MISSED"; };
        std::printf("%-19s wall %7.1f ms / floor %7.1f ms = %.5f (<= 1.003: %s); CPU %6.1f ms = %4.1f %% "
                    "(<= 15 %%: %s); phases %ld, short %ld, margin %.1f..%.0f us; spun stretch %.0f us\n",
                    x.name, x.wall_ms, x.ph.floor_ms, over, verdict(over <= 1.003), x.cpu_ms, cpu,
                    verdict(cpu <= 15), x.ph.phases, x.ph.short_phases, x.ph.shortest_margin_us,
                    x.ph.longest_margin_us, x.spin_us);
    }
    if (ff.done) {
        std::printf("F3 on the virtual clock, folder of 100,000 files: pager in memory %.2f ms; file there "
                    "%.2f ms (adds %.2f ms, <= 5: %s); file made by the first word %.2f ms (adds %.2f ms, "
                    "<= 5: %s)\n",
                    ff.f3_memory_ms, ff.f3_file_there_ms, ff.f3_file_there_ms - ff.f3_memory_ms,
                    ff.f3_file_there_ms - ff.f3_memory_ms <= 5 ? "met" : "MISSED", ff.f3_file_made_ms,
                    ff.f3_file_made_ms - ff.f3_memory_ms, ff.f3_file_made_ms - ff.f3_memory_ms <= 5 ? "met" : "MISSED");
        std::printf("start-up of the simulated writer with a file in that folder (the folder's one look for "
                    "leftovers of dead saves): %.2f ms\n",
                    ff.start_up_ms);
        std::printf("F6 save in that folder: first of the run %.2f ms, later %.2f ms\n", ff.f6_first_ms,
                    ff.f6_later_ms);
    }
    return 0;
}
