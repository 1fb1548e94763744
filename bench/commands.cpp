// What the command words add to the link: `pagerid read` and `pagerid write`
// as a script runs them (a whole process: start, set-up, detection, power,
// the operation, the journal row, the power-down), on the fast link, the real
// clock and the simulated writer, against the link's own read and write with
// its read-back in this process on the same simulated chip. Prints the medians
// and whether the command adds less than 50 ms (the write without its backup
// read), and what the backup read of what the pager held costs.
#include <benchmark/benchmark.h>

#include "program.hpp"
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/link.hpp"
#include "ports/port_io.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"

namespace pagerid {
namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

const wire_pace fast{10, 1000, true};

double ms_since(steady::time_point t0) { return std::chrono::duration<double, std::milli>(steady::now() - t0).count(); }

// A pager this program wrote: its mark and a language.
eeprom_93c46::image good_pager() {
    eeprom_93c46::image w{};
    for (std::size_t k = 0; k < w.size(); ++k) w[k] = static_cast<std::uint16_t>(0x1100 + k);
    w[8] = 0x5AA5;
    w[10] = 0x0201;
    return w;
}

struct figures {
    std::vector<double> link_read, link_write, cmd_read, cmd_write, cmd_backup_write;
};

void link_ops(benchmark::State& state, figures& fig, bool write) {
    real_clock clk;
    eeprom_93c46 chip(clk, {}, good_pager());
    sim_writer writer(&chip);
    port_bus bus;
    bus.attach(1, &writer);
    bus.outb(0x378, 0xF1);  // powered, as after start-up
    writer_port w{bus, clk, 0x378, 0x379, fast};
    word_array img{}, back{};
    for (std::size_t k = 0; k < 64; ++k) img[k] = good_pager()[k];
    for (auto _ : state) {
        const auto t0 = steady::now();
        if (write) {
            eepwr(w, img, {});
            checkwrite(w, back, {});
        } else {
            eeprd(w, back, {});
        }
        (write ? fig.link_write : fig.link_read).push_back(ms_since(t0));
    }
}

int run(const fs::path& dir, const std::vector<std::string>& args) {
    const pid_t pid = bench::start_program(dir, args);
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

enum class job { read, write, backup_write };

void command(benchmark::State& state, figures& fig, job j) {
    const bool write = j != job::read;
    const fs::path dir = fs::temp_directory_path() / ("pagerid-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream img(dir / "pager.bin", std::ios::binary);
        for (std::uint16_t v : good_pager()) img.put(char(v >> 8)).put(char(v & 0xFF));
    }
    fs::copy_file(dir / "pager.bin", dir / "image.bin", fs::copy_options::overwrite_existing);
    // The write goes to a pager kept in memory: the simulated chip's own file
    // is no part of what the command costs.
    std::vector<std::string> args =
        write ? std::vector<std::string>{"write", "--image=image.bin", "--writer=sim", "--link=fast", "--clock=real"}
              : std::vector<std::string>{"read", "--writer=sim:pager.bin", "--link=fast", "--clock=real"};
    if (j == job::write) args.push_back("--no-backup");
    std::vector<double>& into = j == job::read ? fig.cmd_read : j == job::write ? fig.cmd_write : fig.cmd_backup_write;
    for (auto _ : state) {
        const auto t0 = steady::now();
        const int status = run(dir, args);
        into.push_back(ms_since(t0));
        if (status != 0) state.SkipWithError("the command failed");
    }
    fs::remove_all(dir);
}

using bench::median;

}  // namespace
}  // namespace pagerid

int main(int argc, char** argv) {
    using namespace pagerid;
    figures fig;
    for (bool write : {false, true}) {
        const std::string what = write ? "write" : "read";
        benchmark::RegisterBenchmark(("link/" + what).c_str(), [&fig, write](benchmark::State& s) { link_ops(s, fig, write); })
            ->Iterations(15)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        const job j = write ? job::write : job::read;
        benchmark::RegisterBenchmark(("command/" + what).c_str(), [&fig, j](benchmark::State& s) { command(s, fig, j); })
            ->Iterations(15)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("command/write-with-backup",
                                 [&fig](benchmark::State& s) { command(s, fig, job::backup_write); })
        ->Iterations(15)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double r_add = median(fig.cmd_read) - median(fig.link_read);
    const double w_add = median(fig.cmd_write) - median(fig.link_write);
    std::printf("read: link %.1f ms, pagerid read %.1f ms, adds %.1f ms (goal < 50 ms: %s)\n", median(fig.link_read),
                median(fig.cmd_read), r_add, r_add < 50 ? "met" : "MISSED");
    std::printf("write: link %.1f ms, pagerid write --no-backup %.1f ms, adds %.1f ms (goal < 50 ms: %s)\n",
                median(fig.link_write), median(fig.cmd_write), w_add, w_add < 50 ? "met" : "MISSED");
    std::printf("backup: pagerid write with its backup read %.1f ms, the backup read costs %.1f ms\n",
                median(fig.cmd_backup_write), median(fig.cmd_backup_write) - median(fig.cmd_write));
    return 0;
}
