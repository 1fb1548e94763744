// The launcher: options -> backends -> the system's main. Each step below
// builds one backend, or says why it cannot and with which status the run
// ends before the system starts.
#include "launcher/launcher.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <exception>
#include <new>
#include <optional>
#include <sstream>

#include "commands/commands.hpp"
#include "commands/output.hpp"
#include "launcher/charset.hpp"
#include "launcher/options.hpp"
#include "launcher/probe_devices.hpp"
#include "launcher/signals.hpp"
#include "session/session.hpp"
#include "launcher/writers.hpp"
#include "files/files.hpp"
#include "files/journal_file.hpp"
#include "shell/services.hpp"
#include "screen/png_image.hpp"
#include "files/save_file.hpp"
#include "keys/script_keys.hpp"
#include "ports/trace_io.hpp"
#include "shell/shell.hpp"
#ifdef PAGERID_HAVE_WINDOW
#include "window/sdl_window.hpp"
#endif

namespace pagerid {

namespace {

constexpr int usage_status = 2;
constexpr std::size_t max_key_file = 1 << 20;

// A step that failed: the message for standard error and the run's status.
struct refusal {
    std::string message;
    int status = usage_status;
};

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

// -C DIR: made if missing (a leading ~/ is the home folder, as a desktop
// entry cannot expand it), then the run works there.
std::optional<refusal> enter_working_folder(const std::string& dir) {
    if (dir.empty()) return std::nullopt;
    std::string path = dir;
    if (path == "~" || path.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return refusal{"--dir " + dir + ": HOME is not set"};
        path = std::string(home) + path.substr(1);
    }
    std::error_code ec, ec2;
    std::filesystem::create_directories(path, ec);
    if (ec && !std::filesystem::is_directory(path, ec2))
        return refusal{"cannot make the working folder " + path + ": " + ec.message()};
    if (::chdir(path.c_str()) != 0)
        return refusal{"cannot work in " + path + ": " + std::strerror(errno)};
    // Its files are read and written there: a folder we may enter but not
    // list, read or write is no working folder.
    if (::access(".", R_OK | W_OK | X_OK) != 0)
        return refusal{"cannot work in " + path + ": " + std::strerror(errno) +
                       " (hzk16 and slogan.txt are read there, foreign.set and the journal written there)"};
    return std::nullopt;
}

// A file the launcher writes (a log, a trace, a screenshot): by name, or
// standard output for "-".
file_ptr output_stream(const std::string& path, const char* mode, file_error* err) {
    if (path != "-") return open_output_stream(path, mode, err);
    const int fd = ::dup(STDOUT_FILENO);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, mode) : nullptr;
    if (!f) {
        if (fd >= 0) ::close(fd);
        if (err) {
            err->code = errno;
            err->text = std::strerror(errno);
        }
    }
    return file_ptr(f);
}

std::optional<refusal> load_keys(const launch_options& o, std::vector<std::uint8_t>& bytes) {
    std::string script = o.keys_script;
    if (!o.keys_file.empty()) {
        // A regular file of at most 1 MiB.
        std::string file_text;
        file_error err;
        if (o.keys_file == "-") {
            // Standard input: read to its end before the run starts.
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return refusal{std::string("cannot read the key script from standard input: ") +
                                          std::strerror(errno)};
                if (n == 0) break;
                file_text.append(buf, std::size_t(n));
                if (file_text.size() > max_key_file)
                    return refusal{"the key script on standard input is longer than 1 MiB"};
            }
        } else if (!read_whole_file(o.keys_file, max_key_file, file_text, err)) {
            return refusal{"cannot read the key script " + o.keys_file + ": " + err.text};
        }
        script += " " + file_text;
    }
    std::string error;
    if (!parse_key_script(script, bytes, error)) return refusal{error};
    return std::nullopt;
}

// The run's clock. A real writer (ppdev, a USB adapter, a port that auto
// found) always runs on the real clock: its chip programs in real time, and
// an adapter times its own byte clock when it opens. So the clock is real
// while the writers are set up, and turns virtual only when no real writer
// was found and the run did not ask for the real one; virtual time then goes
// on from the real time spent so far.
class run_clock : public clock {
public:
    void wait_us(std::uint32_t us) override {
        if (real_) rc_.wait_us(us);
        else vc_.wait_us(us);
    }
    void delay_ms(std::uint32_t ms) override {
        if (real_) rc_.delay_ms(ms);
        else vc_.delay_ms(ms);
    }
    void idle_us(std::uint32_t us) override {
        if (real_) rc_.idle_us(us);
        else vc_.idle_us(us);
    }
    std::uint64_t now_us() const override { return real_ ? rc_.now_us() : vc_.now_us(); }

    void turn_virtual() {
        if (!real_) return;
        vc_.advance_us(rc_.now_us());
        real_ = false;
    }

private:
    real_clock rc_;
    virtual_clock vc_;
    bool real_ = true;
};

// Settles the clock once the writers are known; --clock=virtual with a real
// writer is refused.
std::optional<refusal> settle_clock(const launch_options& o, const writer_setup& ws, run_clock& clk) {
    const bool real_writer = !ws.real.empty();
    if (real_writer && o.clk == launch_options::clock_kind::virt)
        return refusal{"--clock=virtual cannot drive a real writer (" + describe_writers(ws) +
                       "): a real writer always runs on the real clock; leave --clock out or use "
                       "--clock=real"};
    // A pager a person seats (sim seated=FILE) comes in real time.
    const bool seated_by_hand = ws.sim.seated_by_file() && o.clk == launch_options::clock_kind::automatic;
    if (!real_writer && !o.uses_real_clock() && !seated_by_hand) clk.turn_virtual();
    return std::nullopt;
}

std::optional<refusal> set_up_ports(const launch_options& o, writer_setup& ws) {
    std::string error;
    switch (set_up_writers(o.writers, ws, error)) {
        case writer_error::none: return std::nullopt;
        case writer_error::bad_value: return refusal{error, usage_status};
        case writer_error::unusable:
            if (o.command != launch_options::command_word::none) return refusal{error, 1};
            // The form opens all the same and shows why no writer answers.
            ws.note(error);
            ws.sim.attach_to(ws.bus);
            return std::nullopt;
    }
    return std::nullopt;
}

// --trace: every port access the system makes goes through the tracer.
struct port_trace {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, &std::fclose};
    std::unique_ptr<trace_io> tracer;
};

std::optional<refusal> set_up_trace(const launch_options& o, writer_setup& ws, const clock& clk,
                                    port_trace& t, port_io*& io) {
    io = &ws.bus;
    if (o.trace.empty()) return std::nullopt;
    file_error err;
    t.file.reset(output_stream(o.trace, "w", &err).release());
    if (!t.file) return refusal{"cannot create the trace file " + o.trace + ": " + err.text};
    t.tracer = std::make_unique<trace_io>(ws.bus, clk, t.file.get());
    io = t.tracer.get();
    return std::nullopt;
}

// The journal: one named on the command line must open; the default one in
// the working folder is only reported when it cannot, and the run goes on.
std::optional<refusal> open_journal(const launch_options& o, journal_file& j) {
    if (!o.journal_on()) return std::nullopt;
    std::string error;
    if (j.open(o.journal, error,
               o.journal_given ? journal_file::naming::on_purpose : journal_file::naming::by_default))
        return std::nullopt;
    if (o.journal_given) return refusal{"cannot keep the journal " + error};
    std::cerr << "pagerid: no journal is kept: " << error << "\n";
    return std::nullopt;
}

// --log: opened as the trace is, at start.
std::optional<refusal> open_log(const launch_options& o, event_log& log) {
    if (o.log.empty()) return std::nullopt;
    file_error err;
    file_ptr f = output_stream(o.log, "w", &err);
    if (!f) return refusal{"cannot create the log file " + o.log + ": " + err.text};
    log.adopt(f.release());
    return std::nullopt;
}

// --screenshot: written at the very end, after the writer is powered down,
// into a regular file only; why it could not be, or empty.
std::string write_screenshot(const std::string& path, const screen_picture& pic) {
    file_error err;
    file_ptr f = output_stream(path, "wb", &err);
    if (!f) return "cannot create " + path + ": " + err.text;
    std::string why;
    const bool written = write_picture_png(f.get(), pic, why);
    const bool closed = std::fclose(f.release()) == 0;
    if (!written) return "cannot write " + path + ": " + why;
    if (!closed) return "cannot write " + path + ": " + std::strerror(errno);
    return {};
}

// What an exception that reached the top says (no allocation: it may be
// that memory ran out).
const char* what_failed(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& x) {
        return x.what();
    } catch (...) {
        return "an unknown failure";
    }
}

wire_pace pace_of(const launch_options& o) {
    if (o.link == launch_options::link_kind::standard) return {};
    return {o.phase_us, 1000, true};
}

// What the window's title says: the program, the writer (and the fast link
// when it is on), the working folder.
[[maybe_unused]] std::string window_title(const writer_setup& ws, const launch_options& o) {
    std::string t = "pagerid — " + describe_writers(ws);
    if (o.link == launch_options::link_kind::fast) t += ", fast link (" + std::to_string(o.phase_us) + " µs)";
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) t += " — " + cwd.string();
    return t;
}

int run_launcher(int argc, char** argv) {
    launch_options o;
    std::string error;
    if (!parse_options(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
        std::cerr << "pagerid: " << error << "\nTry 'pagerid --help'.\n";
        return usage_status;
    }
    if (o.help || o.version) {
        checked_output out;
        if (out.put(o.help ? std::string(usage_text()) : version_text())) return 0;
        std::cerr << "pagerid: " << out.error() << "\n";
        return out.status();
    }
#ifndef PAGERID_HAVE_WINDOW
    if (o.vid == launch_options::video::window && o.command == launch_options::command_word::none) {
        std::cerr << "pagerid: this build has no window; use --video=headless\n";
        return usage_status;
    }
#endif
    // Before the signal thread starts: the locale is looked at here.
    const slogan_choice slogan = slogan_choice_of(o.slogan);
    o.text_charset = locale_charset();
    auto refuse = [](const refusal& r) {
        std::cerr << "pagerid: " << r.message << "\n";
        return r.status;
    };

    // A file-size limit makes a write fail instead of ending the run.
    ignore_file_size_signal();
    // From here on a signal ends the run in order, start-up included.
    signal_watch signals;

    if (auto r = enter_working_folder(o.dir)) return refuse(*r);

    std::vector<std::uint8_t> key_bytes;
    if (auto r = load_keys(o, key_bytes)) return refuse(*r);

    event_log log;
    if (auto r = open_log(o, log)) return refuse(*r);
    // A log whose reader has gone (a closed pipe) ends the run as SIGPIPE
    // would, in order: the signal goes to the whole process, where the
    // signal thread takes it.
    log.on_failure([](int err) {
        if (err == EPIPE) ::kill(::getpid(), SIGPIPE);
    });
    journal_file journal;
    journal.stop_waits_when(&signals);
    if (!o.on_files_alone())
        if (auto r = open_journal(o, journal)) return refuse(*r);

    const auto clk = std::make_unique<run_clock>();

    writer_setup ws(*clk);
    // probe without --writer looks at every device itself.
    const bool probe_all = o.command == launch_options::command_word::probe && o.writers.empty();
    if (!probe_all && !o.on_files_alone())
        if (auto r = set_up_ports(o, ws)) return refuse(*r);
    if (auto r = settle_clock(o, ws, *clk)) return refuse(*r);
    port_trace trace;
    port_io* io = nullptr;
    if (auto r = set_up_trace(o, ws, *clk, trace, io)) return refuse(*r);

    file_store files(data_dirs());
    files.stop_reads_when([&signals] { return signals.pending() != 0; });
    framebuffer fb;
    // The screen as it closed, kept until the writer is powered down.
    std::optional<screen_picture> shot;
    auto take_shot = [&](const framebuffer& f) {
        if (o.screenshot.empty() || shot) return;
        shot = picture_of(f);
    };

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
        platform pf{gfx, con, *clk, log, files};
        pf.start_notes = ws.reasons;
        session_parts parts{*io, *clk, pace_of(o), journal.is_open() ? &journal : nullptr};
        pf.slogan = slogan;
        pf.unique_addresses = o.unique_addresses;
        // A journal row that cannot be written shows in the title until one can.
        parts.journal_written = [&disp, &journal, title = window_title(ws, o), lost = false](bool written) mutable {
            if (written != lost) return;
            lost = !written;
            disp.set_title(lost ? title + " — JOURNAL NOT WRITTEN: " + journal.path() : title);
        };
        pager_session session(std::move(parts));
        return system_main(pf, session);
    };

    int code = 0;
    // Out of memory, or any other failure: the system has powered the
    // writer down on its way out; the run says so and ends with 1, with
    // its trace and log closed as after any run.
    std::exception_ptr fault;
    try {
        if (o.command == launch_options::command_word::probe) {
            std::ostringstream report;
            code = probe_all ? probe_devices(probe_roots{}, *clk, report, o) : probe_setup(ws, *io, *clk, report, o);
            checked_output out;
            if (!out.put(report.str())) {
                std::cerr << "pagerid: " << out.error() << "\n";
                code = out.status();
            }
            if (signals.pending()) code = signals.pending();
        } else if (o.command != launch_options::command_word::none) {
            pager_session session({*io, *clk, pace_of(o), journal.is_open() ? &journal : nullptr});
            code = run_command({o, session, journal.is_open() ? &journal : nullptr, signals, files, slogan});
        } else if (o.vid == launch_options::video::headless) {
            headless_display disp;
            scripted_keys keys(log, std::move(key_bytes), o.keys_wait);
            code = run_system(disp, keys);
        } else {
#ifdef PAGERID_HAVE_WINDOW
            window_options wo;
            wo.scale = o.scale;
            wo.title = window_title(ws, o);
            // The default journal that could not be opened stays lost all run.
            if (o.journal_on() && !journal.is_open()) wo.title += " — NO JOURNAL KEPT";
            code = run_in_window(fb, wo, run_system);
#endif
        }
    } catch (...) {
        fault = std::current_exception();
        code = 1;
    }
    if (fault) std::cerr << "pagerid: the run stopped: " << what_failed(fault) << "\n";

    // A screenshot, trace or log that could not be written is said once, and
    // the run, ended in order all the same, counts as failed: what was asked
    // for is not there. A signal's status stands.
    auto failed = [&](const std::string& what) {
        std::cerr << "pagerid: " << what << "\n";
        if (code < 128) code = 1;
    };
    if (!o.screenshot.empty()) {
        std::string why;
        try {
            if (!shot) shot = picture_of(fb);  // the run ended without closing the screen
            why = write_screenshot(o.screenshot, *shot);
        } catch (...) {
            why = what_failed(std::current_exception());
        }
        if (!why.empty()) failed("screenshot not written: " + why);
    }
    if (trace.tracer) {
        const bool flushed = trace.tracer->flush();
        const bool closed = std::fclose(trace.file.release()) == 0;
        if (!flushed || !closed || trace.tracer->failed())
            failed("the trace file " + o.trace + " is incomplete" +
                   (trace.tracer->error().empty() ? "" : ": " + trace.tracer->error()));
    }
    log.exit(code);
    if (!log.close() && !o.log.empty()) {
        failed("the log file " + o.log + " is incomplete: " + log.error());
    }
    return code;
}

}  // namespace

int launch(int argc, char** argv) {
    // What fails before the system runs or after it (no memory for the
    // options, no thread for the signals) ends the run here; the writer is
    // not powered then.
    try {
        return run_launcher(argc, argv);
    } catch (...) {
        std::cerr << "pagerid: " << what_failed(std::current_exception()) << "\n";
        return 1;
    }
}

}  // namespace pagerid
