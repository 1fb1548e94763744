#include "launcher/launcher.hpp"

#include <pthread.h>
#include <unistd.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "launcher/options.hpp"
#include "platform/platform.hpp"
#include "platform/png_image.hpp"
#include "platform/ppdev_port.hpp"
#include "platform/script_keys.hpp"
#include "platform/trace_io.hpp"
#include "shell/shell.hpp"
#include "sim/sim_hardware.hpp"
#include "sim/sim_options.hpp"
#ifdef PAGERID_HAVE_WINDOW
#include "platform/sdl_window.hpp"
#endif

namespace pagerid {

namespace {

constexpr int usage_status = 2;

// SIGINT and SIGTERM end the run in order: the operation under way finishes
// and the next key read ends the run. A thread of its own waits for them, so
// no handler runs inside the system's code.
class signal_watch {
public:
    signal_watch() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        th_ = std::thread([this] { run(); });
    }
    ~signal_watch() {
        stopping_ = true;
        pthread_kill(th_.native_handle(), SIGUSR1);
        th_.join();
    }
    void watch(key_source* k) {
        std::lock_guard lk(mu_);
        keys_ = k;
        if (keys_ && pending_) keys_->request_end(pending_, "signal");
    }

private:
    void run() {
        for (;;) {
            int sig = 0;
            if (sigwait(&set_, &sig) != 0) continue;
            if (sig == SIGUSR1 && stopping_) return;
            if (sig != SIGINT && sig != SIGTERM) continue;
            std::lock_guard lk(mu_);
            pending_ = 128 + sig;
            if (keys_) keys_->request_end(pending_, "signal");
        }
    }
    sigset_t set_{};
    std::thread th_;
    std::mutex mu_;
    key_source* keys_ = nullptr;
    int pending_ = 0;
    std::atomic<bool> stopping_{false};
};

bool read_text_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Where an installed font file lies: beside the binary's own prefix first
// (a relocated install), then the prefix it was built for.
std::vector<std::string> data_dirs() {
    std::vector<std::string> dirs;
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        std::string exe(buf, std::size_t(n));
        const auto slash = exe.rfind('/');
        if (slash != std::string::npos) dirs.push_back(exe.substr(0, slash) + "/../share/pagerid");
    }
    if (dirs.empty() || dirs.front() != PAGERID_DATADIR) dirs.push_back(PAGERID_DATADIR);
    return dirs;
}

bool is_sim(const std::string& w) { return w == "sim" || w.rfind("sim:", 0) == 0 || w.rfind("sim,", 0) == 0; }

// The ports the system will see, and what owns them.
struct port_setup {
    explicit port_setup(const clock& c) : sim(c) {}
    port_bus bus;
    sim_hardware sim;
    std::vector<std::unique_ptr<ppdev_port>> real;
};

bool set_up_ports(const launch_options& o, port_setup& ps, std::string& error) {
    std::vector<std::string> writers = o.writers;
    if (writers.empty()) writers.push_back("auto");
    for (const std::string& w : writers) {
        if (w == "none") continue;
        if (is_sim(w)) {
            sim_config cfg;
            if (!parse_sim_option(w, cfg, error) || !ps.sim.add(cfg, error)) return false;
            continue;
        }
        if (w == "auto") {
            const port_scan scan = find_legacy_ports();
            if (scan.legacy.empty() && scan.other.empty())
                std::cerr << "pagerid: no parallel port found (is ppdev loaded? sudo modprobe parport_pc ppdev); "
                             "--writer=sim runs on a simulated writer\n";
            for (const auto& slot : scan.legacy) {
                std::string why;
                auto p = open_ppdev(slot.device, why);
                if (!p) {
                    std::cerr << "pagerid: " << why << "\n";
                    continue;
                }
                ps.bus.attach(slot.slot, p.get());
                ps.real.push_back(std::move(p));
            }
            for (const auto& other : scan.other)
                std::cerr << "pagerid: " << other.device << " is at base address 0x" << std::hex
                          << other.base << std::dec << ", not a legacy slot; to use it, run with --writer=ppdev:"
                          << other.device << "\n";
            continue;
        }
        if (w.rfind("ppdev:", 0) == 0) {
            ppdev_binding b;
            if (!parse_ppdev_writer(w, b, error)) return false;
            auto p = open_ppdev(b.device, error);
            if (!p) return false;
            ps.bus.attach(b.slot, p.get());
            ps.real.push_back(std::move(p));
            continue;
        }
        error = "unknown writer '" + w + "' (use auto, none, ppdev:DEV or sim...)";
        return false;
    }
    ps.sim.attach_to(ps.bus);
    return true;
}

}  // namespace

int launch(int argc, char** argv) {
    launch_options o;
    std::string error;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
        std::cerr << "pagerid: " << error << "\nTry 'pagerid --help'.\n";
        return usage_status;
    }
    if (o.help) {
        std::cout << usage_text();
        return 0;
    }
    if (o.version) {
        std::cout << "pagerid " << PAGERID_VERSION << "\n";
        return 0;
    }
#ifndef PAGERID_HAVE_WINDOW
    if (o.vid == launch_options::video::window) {
        std::cerr << "pagerid: this build has no window; use --video=headless\n";
        return usage_status;
    }
#endif

    std::vector<std::uint8_t> key_bytes;
    std::string script = o.keys_script;
    if (!o.keys_file.empty()) {
        std::string file_text;
        if (!read_text_file(o.keys_file, file_text)) {
            std::cerr << "pagerid: cannot read the key script " << o.keys_file << "\n";
            return usage_status;
        }
        script += " " + file_text;
    }
    if (!parse_key_script(script, key_bytes, error)) {
        std::cerr << "pagerid: " << error << "\n";
        return usage_status;
    }

    event_log log;
    if (!o.log.empty() && !log.open(o.log)) {
        std::cerr << "pagerid: cannot create the log file " << o.log << "\n";
        return usage_status;
    }

    std::unique_ptr<clock> clk;
    if (o.uses_real_clock()) clk = std::make_unique<real_clock>();
    else clk = std::make_unique<virtual_clock>();

    port_setup ports(*clk);
    if (!set_up_ports(o, ports, error)) {
        std::cerr << "pagerid: " << error << "\n";
        return usage_status;
    }
    port_io* io = &ports.bus;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> trace_file(nullptr, &std::fclose);
    std::unique_ptr<trace_io> tracer;
    if (!o.trace.empty()) {
        trace_file.reset(std::fopen(o.trace.c_str(), "w"));
        if (!trace_file) {
            std::cerr << "pagerid: cannot create the trace file " << o.trace << "\n";
            return usage_status;
        }
        tracer = std::make_unique<trace_io>(ports.bus, *clk, trace_file.get());
        io = tracer.get();
    }

    file_store files(data_dirs());
    framebuffer fb;
    bool shot_taken = false;
    auto take_shot = [&](const framebuffer& f) {
        if (o.screenshot.empty() || shot_taken) return;
        shot_taken = true;
        std::string why;
        if (!write_screenshot_png(o.screenshot, f, why))
            std::cerr << "pagerid: screenshot not written: " << why << "\n";
    };

    signal_watch signals;
    int code = 0;
    auto run_system = [&](display& disp, key_source& keys) {
        // The key source lives only as long as this call: stop signalling it
        // however the call ends.
        struct watching {
            signal_watch& s;
            ~watching() { s.watch(nullptr); }
        } w{signals};
        signals.watch(&keys);
        console con(keys, *clk, disp, log);
        graphics gfx(fb, disp);
        gfx.on_close(take_shot);
        platform pf{gfx, con, *io, *clk, log, files};
        return system_main(pf);
    };

    if (o.vid == launch_options::video::headless) {
        headless_display disp;
        scripted_keys keys(log, std::move(key_bytes));
        code = run_system(disp, keys);
    } else {
#ifdef PAGERID_HAVE_WINDOW
        window_options wo;
        wo.scale = o.scale;
        code = run_in_window(fb, wo, run_system);
#endif
    }
    take_shot(fb);  // the run ended without closing the screen
    log.exit(code);
    return code;
}

}  // namespace pagerid
