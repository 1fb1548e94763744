// The hands-free batch: what the watch for a pager costs while nothing is in
// the writer (CPU, as a share of one core), how soon after a pager is put in
// its first word is written, and how long the address lookup takes on a
// journal of 100,000 rows. The program runs as a technician runs it (the
// built pagerid, the real clock, the simulated writer whose pager is seated
// while a file exists); the lookup runs in this process on a journal written
// here. Prints the medians against the goals: under 2 % of a core while
// waiting, the settle time + under 50 ms from seated to writing, under 50 ms
// for the lookup.
#include <benchmark/benchmark.h>

#include "program.hpp"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/journal_file.hpp"
#include "session/address_index.hpp"
#include "session/journal.hpp"

namespace pagerid {
namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr double settle_ms = 300;

// Where in the watch's cycle of looks (some 40 ms) the pager goes in is
// chance at the bench: the waits before it is put in are spread over a cycle.
std::chrono::milliseconds before_seating() {
    static std::minstd_rand spread(12345);
    return std::chrono::milliseconds(200 + std::uniform_int_distribution<int>(0, 45)(spread));
}

double ms_since(steady::time_point t0) { return std::chrono::duration<double, std::milli>(steady::now() - t0).count(); }

struct figures {
    std::vector<double> cpu_standard, cpu_fast, watch_standard, watch_fast, first_word_fast, first_word_journal;
    std::vector<double> lookup_whole, lookup_one, lookup_tail;
};

// A working folder: the font file, a pager's image, the pager's own file.
struct folder {
    folder() : dir(fs::temp_directory_path() / ("pagerid-bench-batch-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
        std::ofstream(dir / "hzk16", std::ios::binary) << std::string(32, '\0');
        std::string img(128, '\0');
        img[0] = char(0x80), img[1] = 0x30, img[2] = 0x39;  // address 1: 12345, on
        img[16] = 0x5A, img[17] = char(0xA5);
        img[20] = 0x02, img[21] = 0x01;
        std::ofstream(dir / "image.bin", std::ios::binary) << img;
        std::ofstream(dir / "pager.bin", std::ios::binary) << std::string(128, char(0xFF));
    }
    ~folder() { fs::remove_all(dir); }
    fs::path dir;
};

pid_t start(const fs::path& dir, const std::vector<std::string>& args) {
    return bench::start_program(dir, args, "err.txt");
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits until standard error says what, at most 5 s.
bool wait_for_text(const fs::path& err, const std::string& what) {
    for (int i = 0; i < 5000; ++i) {
        if (slurp(err).find(what) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The CPU time the process used in all, in ms, once it has ended.
double end_and_count(pid_t pid, int sig = SIGTERM) {
    ::kill(pid, sig);
    int st = 0;
    rusage ru{};
    ::wait4(pid, &st, 0, &ru);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(ru.ru_utime) + ms(ru.ru_stime);
}

std::vector<std::string> waiting_run(const char* link) {
    return {"write", "--image=image.bin", "--wait-for-pager", "--writer=sim:pager.bin,seated=seated", link,
            "--journal=none"};
}

// The watch with nothing in the writer: the CPU of a run that waited 4 s
// less that of one that waited 1 s (start-up is in both), over the 3 s.
void cpu_waiting(benchmark::State& state, std::vector<double>& into, const char* link) {
    folder f;
    for (auto _ : state) {
        double cpu[2] = {};
        const int waits[2] = {1000, 4000};
        for (int i = 0; i < 2; ++i) {
            const pid_t pid = start(f.dir, waiting_run(link));
            if (!wait_for_text(f.dir / "err.txt", "put the pager in the writer")) state.SkipWithError("no wait");
            std::this_thread::sleep_for(std::chrono::milliseconds(waits[i]));
            cpu[i] = end_and_count(pid);
        }
        into.push_back(100 * (cpu[1] - cpu[0]) / double(waits[1] - waits[0]));
    }
}

// The pager put in (its file made) and the watch's word that it is in,
// seen on standard error with --verbose.
void watch_latency(benchmark::State& state, std::vector<double>& into, const char* link) {
    folder f;
    for (auto _ : state) {
        fs::remove(f.dir / "seated");
        std::vector<std::string> args = waiting_run(link);
        args.push_back("--verbose");
        const pid_t pid = start(f.dir, args);
        if (!wait_for_text(f.dir / "err.txt", "put the pager in the writer")) state.SkipWithError("no wait");
        std::this_thread::sleep_for(before_seating());
        const auto t0 = steady::now();
        std::ofstream(f.dir / "seated").put('1');
        if (!wait_for_text(f.dir / "err.txt", "the pager is in the writer")) state.SkipWithError("never seated");
        into.push_back(ms_since(t0));
        end_and_count(pid, SIGKILL);  // no need to wait for its write
    }
}

// The pager put in and its first word programmed (the simulated chip's file
// changes as the word's cycle ends): the watch, the address lookup and the
// first word's own command and cycle (about 2 ms on the fast link). With
// no backup read, which would come first otherwise.
void first_word(benchmark::State& state, std::vector<double>& into, bool big_journal) {
    folder f;
    for (auto _ : state) {
        // Each run its own copy: the address the run before gave is not given again.
        if (big_journal)
            fs::copy_file(fs::temp_directory_path() / "pagerid-bench-journal.csv", f.dir / "journal.csv",
                          fs::copy_options::overwrite_existing);
        fs::remove(f.dir / "seated");
        std::ofstream(f.dir / "pager.bin", std::ios::binary) << std::string(128, char(0xFF));
        const pid_t pid = start(f.dir, {"write", "--image=image.bin", "--wait-for-pager", "--no-backup",
                                        "--writer=sim:pager.bin,seated=seated", "--link=fast",
                                        big_journal ? "--journal=journal.csv" : "--journal=none"});
        if (!wait_for_text(f.dir / "err.txt", "put the pager in the writer")) state.SkipWithError("no wait");
        std::this_thread::sleep_for(before_seating());
        const int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(in, (f.dir / "pager.bin").c_str(), IN_MODIFY);
        const auto t0 = steady::now();
        std::ofstream(f.dir / "seated").put('1');
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1) state.SkipWithError("nothing written");
        into.push_back(ms_since(t0));
        ::close(in);
        int st = 0;
        ::waitpid(pid, &st, 0);
    }
}

// A journal of a busy shop's year: 100,000 rows, a backup and a write for
// each of 50,000 pagers, addresses stepping, every row with its image.
void write_big_journal(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << journal_header();
    journal_entry e;
    e.time = "2026-12-30T14:02:33+01:00";
    settings_record held;
    held.a1 = held.a2 = 1;
    for (int i = 0; i < 50000; ++i) {
        held.address[0] = 100000 + std::uint32_t(i);
        held.address[1] = 8 + std::uint32_t(i % 8);
        for (int n = 0; n < 20; ++n) held.welcome1[n] = std::uint16_t('A' + n);
        eeprom_image img{};
        for (std::size_t k = 0; k < 64; ++k) img[k] = std::uint32_t(0x4100 + k + std::size_t(i));
        e.operation = "before";
        e.outcome = i % 3 ? "read ok" : "blank pager";
        e.held = held;
        e.image = img;
        out << journal_row(e);
        e.operation = "write";
        e.outcome = "write ok";
        out << journal_row(e);
    }
}

void lookup(benchmark::State& state, figures& fig) {
    const fs::path path = fs::temp_directory_path() / "pagerid-bench-journal.csv";
    journal_file j;
    std::string error;
    if (!j.open(path.string(), error)) state.SkipWithError(error.c_str());
    settings_record next;
    next.address[0] = 149999;  // the last pager's: a clash, found
    next.a1 = 1;
    for (auto _ : state) {
        address_index ix;
        auto t0 = steady::now();
        if (!ix.update(j, error)) state.SkipWithError(error.c_str());
        fig.lookup_whole.push_back(ms_since(t0));
        t0 = steady::now();
        const auto c = ix.clashes(next);
        fig.lookup_one.push_back(ms_since(t0));
        if (c.empty() || ix.rows() != 100000) state.SkipWithError("the lookup found nothing");
        benchmark::DoNotOptimize(c);
        // One row more, appended as a run appends it, and read on from there.
        journal_entry e;
        e.operation = "write";
        e.outcome = "write ok";
        e.held = next;
        if (!j.append(journal_header(), journal_row(e), error)) state.SkipWithError(error.c_str());
        t0 = steady::now();
        if (!ix.update(j, error)) state.SkipWithError(error.c_str());
        fig.lookup_tail.push_back(ms_since(t0));
        fs::resize_file(path, fs::file_size(path) - journal_row(e).size());
    }
}

using bench::median;

}  // namespace
}  // namespace pagerid

int main(int argc, char** argv) {
    using namespace pagerid;
    figures fig;
    write_big_journal(fs::temp_directory_path() / "pagerid-bench-journal.csv");
    auto reg = [](const char* name, int iterations, auto fn) {
        benchmark::RegisterBenchmark(name, fn)->Iterations(iterations)->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    reg("lookup/journal-of-100000-rows", 15, [&fig](benchmark::State& s) { lookup(s, fig); });
    reg("watch/cpu-waiting/standard", 3, [&fig](benchmark::State& s) { cpu_waiting(s, fig.cpu_standard, "--link=standard"); });
    reg("watch/cpu-waiting/fast", 3, [&fig](benchmark::State& s) { cpu_waiting(s, fig.cpu_fast, "--link=fast"); });
    reg("watch/seated/standard", 15, [&fig](benchmark::State& s) { watch_latency(s, fig.watch_standard, "--link=standard"); });
    reg("watch/seated/fast", 15, [&fig](benchmark::State& s) { watch_latency(s, fig.watch_fast, "--link=fast"); });
    reg("watch/seated-to-first-word/fast", 15, [&fig](benchmark::State& s) { first_word(s, fig.first_word_fast, false); });
    reg("watch/seated-to-first-word/fast-100000-row-journal", 15,
        [&fig](benchmark::State& s) { first_word(s, fig.first_word_journal, true); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove(fs::temp_directory_path() / "pagerid-bench-journal.csv");

    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    if (!fig.cpu_standard.empty() || !fig.cpu_fast.empty()) {
        const double cs = median(fig.cpu_standard), cf = median(fig.cpu_fast);
        std::printf("CPU while waiting: %.2f %% of a core on the standard link, %.2f %% on the fast link "
                    "(goal < 2 %%: %s)\n",
                    cs, cf, verdict(cs < 2 && cf < 2));
    }
    if (!fig.watch_standard.empty() || !fig.watch_fast.empty())
        std::printf("seated to counted as seated: settle + %.1f ms on the standard link, settle + %.1f ms on the "
                    "fast link (goal settle + < 50 ms: %s)\n",
                    median(fig.watch_standard) - settle_ms, median(fig.watch_fast) - settle_ms,
                    verdict(median(fig.watch_standard) - settle_ms < 50 && median(fig.watch_fast) - settle_ms < 50));
    if (!fig.first_word_fast.empty() || !fig.first_word_journal.empty()) {
        const double w1 = median(fig.first_word_fast) - settle_ms, w2 = median(fig.first_word_journal) - settle_ms;
        std::printf("seated to the first word written (fast link, no backup read): settle + %.1f ms; with a "
                    "100,000-row journal: settle + %.1f ms (goal settle + < 50 ms: %s)\n",
                    w1, w2, verdict(w1 < 50 && w2 < 50));
    }
    if (!fig.lookup_whole.empty()) {
        const double lw = median(fig.lookup_whole), lo = median(fig.lookup_one), lt = median(fig.lookup_tail);
        std::printf("lookup on 100,000 rows: the whole journal read and indexed %.1f ms (best %.1f ms), one "
                    "pager's addresses %.3f ms, a row appended read on %.3f ms (goal < 50 ms: %s)\n",
                    lw, *std::min_element(fig.lookup_whole.begin(), fig.lookup_whole.end()), lo, lt,
                    verdict(lw < 50));
    }
    return 0;
}
