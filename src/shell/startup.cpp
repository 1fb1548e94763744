// Start-up and shutdown: find the writer, open the screen and the data
// files, power the writer, run the main screen, and undo it all in order.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "draw/slogan.hpp"
#include "files/byte_reader.hpp"
#include "link/pins.hpp"
#include "shell/app.hpp"
#include "shell/shell.hpp"

namespace pagerid {

namespace {

constexpr const std::uint16_t (&probe_base)[3] = port_bus::slot_base;

bool writer_found(const app& a) { return a.lpt.lpt_num >= 1 && a.lpt.lpt_num <= 3; }

// A start-up failure waits for a key before it ends with status 1; the end
// of the run (keys used up, window closed) ends that wait too, and a signal
// ends the run with its own status.
int wait_any_key(app& a) {
    try {
        a.con().getch();
    } catch (const run_ended& e) {
        if (e.by_signal()) return e.exit_code;
    }
    return 1;
}

}  // namespace

// On standard error, as every message of our own: standard output is the
// screen's start-up texts, and a command's results.
void report_port_failure(app&, const port_error& e) {
    std::fprintf(stderr, "pagerid: %s\n", e.what());
}

void load_slogan(app& a) {
    // From the file's start, however far it was read; a signal may cut a
    // long read short.
    const int fd = ::fileno(a.files.fp_txt.get());
    ::lseek(fd, 0, SEEK_SET);
    byte_reader in(fd);
    in.stop_when(a.pf.files.read_stop());
    slogan_report report;
    a.rec.set_welcome(read_advert(in, a.pf.slogan, &report));
    std::fputs(slogan_warnings(report).c_str(), stderr);
}

void show_reasons(app& a, const std::vector<std::string>& reasons, int x, int y, int width, int bottom, int color) {
    const std::size_t per_line = std::size_t(width / 8);
    for (const std::string& r : reasons) {
        std::size_t i = 0;
        while (i < r.size()) {
            if (y + 8 > bottom) return;
            std::size_t end = std::min(r.size(), i + per_line);
            if (end < r.size()) {
                const std::size_t blank = r.rfind(' ', end);
                if (blank != std::string::npos && blank > i) end = blank;
            }
            a.form.pen.text(x, y, color, r.substr(i, end - i).c_str());
            y += 10;
            i = end;
            while (i < r.size() && r[i] == ' ') ++i;
        }
    }
}

// The second reset lands on the first port's status register, not on the
// second port: the writers in use are reset that way, and it is kept.
void reset_ports(app& a) {
    a.pf.io.outw(probe_base[0], 0);
    a.pf.io.outw(static_cast<std::uint16_t>(probe_base[0] + 1), 0);
    a.pf.io.outw(probe_base[2], 0);
}

void detect_writer(app& a) {
    port_io& io = a.pf.io;
    for (int n = 0; n < 3; ++n) {
        const std::uint16_t p = probe_base[n];
        const auto st = static_cast<std::uint16_t>(p + 1);
        // A port whose registers cannot be reached has no writer the
        // system can use; it is named and the probe goes on.
        try {
            io.outw(p, 0x0055);
            a.lpt.port = static_cast<std::uint8_t>(io.inw(p) & 0xFF);
            if (a.lpt.port != 0x55) continue;
            writer_port w{io, a.pf.clk, p, st};
            set_line(w, line::d0_loop, false);
            a.lpt.port1 = static_cast<std::uint8_t>(read_status(w) & line::st_loop);
            set_line(w, line::d0_loop, true);
            a.lpt.port2 = static_cast<std::uint8_t>(read_status(w) & line::st_loop);
        } catch (const port_error& e) {
            report_port_failure(a, e);
            continue;
        }
        if (a.lpt.port1 == 0 && a.lpt.port2 != 0) {
            a.lpt.lptdata = p;
            a.lpt.lpt_num = n + 1;
            return;
        }
    }
    a.lpt.lpt_num = 4;
}

void mask_irq7(app& a) {
    std::uint8_t v = a.pf.io.inb(port_bus::pic_mask_port);
    a.pf.io.outb(port_bus::pic_mask_port, static_cast<std::uint8_t>(v | 0x80));
}

void unmask_irq7(app& a) {
    std::uint8_t v = a.pf.io.inb(port_bus::pic_mask_port);
    a.pf.io.outb(port_bus::pic_mask_port, static_cast<std::uint8_t>(v & 0x7F));
}

void power_up(app& a) {
    writer_port w = a.writer();
    set_line(w, line::cs, false);
    set_line(w, line::di, false);
    set_line(w, line::sk, false);
    // The power lines up one at a time, then DI idles high.
    set_line(w, line::pwr4, true);
    set_line(w, line::pwr5, true);
    set_line(w, line::pwr6, true);
    set_line(w, line::di, true);
}

void power_down(app& a) {
    writer_port w = a.writer();
    set_line(w, line::cs, false);
    set_line(w, line::sk, false);
    set_line(w, line::pwr4, false);
    set_line(w, line::pwr5, false);
    set_line(w, line::pwr6, false);
    set_line(w, line::di, false);
}

namespace {

// power_down's lines in its order, each tried whatever became of the one
// before.
void power_down_anyway(app& a) {
    writer_port w = a.writer();
    for (const std::uint8_t l : {line::cs, line::sk, line::pwr4, line::pwr5, line::pwr6, line::di}) {
        try {
            set_line(w, l, false);
        } catch (...) {
        }
    }
}

}  // namespace

int system_main(platform& pf) {
    app a(pf);

    // Detection is an operation on the writer's ports like F2 and F3.
    pf.io.operation_starts();
    try {
        reset_ports(a);
    } catch (const port_error& e) {
        report_port_failure(a, e);  // the probe then finds that port failing too
    }
    detect_writer(a);

    pf.gfx.initgraph();
    const int errorcode = pf.gfx.graphresult();
    if (errorcode != 0) {
        a.con().print(std::string("Graphics error: ") + pf.gfx.grapherrormsg(errorcode) + "\n");
        a.con().print("Press any key to continue");
        return wait_any_key(a);
    }

    a.files.fp = pf.files.open("hzk16", "rb");
    if (!a.files.fp) {
        a.con().print("\a hanziku.dat file dont open !!");
        // Said on the screen too, where a desktop start shows it.
        std::vector<std::string> why{"hanziku.dat file dont open !!",
                                     "The font file hzk16 is neither in the working folder"};
        for (const auto& d : pf.files.fallback_dirs()) why.push_back("nor in " + d);
        why.push_back("Build it with mkhzk16 from Debian's unifont, or install the package.");
        why.insert(why.end(), pf.start_notes.begin(), pf.start_notes.end());
        show_reasons(a, why, 8, 8, 624, 472, 14);
        const int code = wait_any_key(a);
        pf.gfx.closegraph();
        return code;
    }

    a.files.fp_txt = pf.files.open("slogan.txt", "rb");
    if (a.files.fp_txt) load_slogan(a);

    a.lpt.lptstat = static_cast<std::uint16_t>(a.lpt.lptdata + 1);
    mask_irq7(a);
    // A writer that cannot be powered is no writer: the main screen says
    // so, and the lines it did raise are lowered at the end.
    const bool powered = writer_found(a);
    int code = 0;
    try {
        if (powered) {
            try {
                a.pf.io.operation_starts();
                power_up(a);
            } catch (const port_error& e) {
                report_port_failure(a, e);
                a.lpt.lpt_num = 4;
            }
        }
        code = prcadd(a);
    } catch (...) {
        // Whatever stops the run on its way (no memory left, a port gone):
        // the writer is powered down before it goes on up. A failing port
        // must not hide why the run stopped.
        try {
            unmask_irq7(a);
        } catch (...) {
        }
        if (powered) power_down_anyway(a);
        throw;
    }

    unmask_irq7(a);
    if (powered) {
        // A writer left powered is said, and the run does not count as ended
        // in order.
        try {
            a.pf.io.operation_starts();
            power_down(a);
        } catch (const port_error& e) {
            report_port_failure(a, e);
            if (code < 128) code = 1;
        }
    }
    a.con().textattr(7);
    a.con().clrscr();
    return code;
}

}  // namespace pagerid
