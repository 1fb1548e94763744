// Start-up and shutdown: find the writer, open the screen and the data
// files, power the writer, run the main screen, and undo it all in order.
#include <string>

#include "draw/slogan.hpp"
#include "link/link.hpp"
#include "shell/app.hpp"
#include "shell/shell.hpp"

namespace pagerid {

namespace {

constexpr std::uint16_t probe_base[3] = {0x378, 0x278, 0x3BC};

// One read-modify-write of the writer's data register.
void data_rmw(app& a, std::uint8_t and_mask, std::uint8_t or_mask) {
    std::uint8_t v = a.pf.io.inb(a.lpt.lptdata);
    a.pf.io.outb(a.lpt.lptdata, static_cast<std::uint8_t>((v & and_mask) | or_mask));
}

bool writer_found(const app& a) { return a.lpt.lpt_num >= 1 && a.lpt.lpt_num <= 3; }

// A start-up failure waits for a key before it ends; the end of the run
// (keys used up, window closed, a signal) ends that wait too.
void wait_any_key(app& a) {
    try {
        a.con().getch();
    } catch (const run_ended&) {
    }
}

}  // namespace

void reset_ports(app& a) {
    a.pf.io.outw(0x378, 0);
    a.pf.io.outw(0x379, 0);
    a.pf.io.outw(0x3BC, 0);
}

void detect_writer(app& a) {
    port_io& io = a.pf.io;
    for (int n = 0; n < 3; ++n) {
        const std::uint16_t p = probe_base[n];
        const auto st = static_cast<std::uint16_t>(p + 1);
        io.outw(p, 0x0055);
        a.lpt.port = static_cast<std::uint8_t>(io.inw(p) & 0xFF);
        if (a.lpt.port != 0x55) continue;
        io.outb(p, static_cast<std::uint8_t>(io.inb(p) & ~line::d0_loop));
        a.lpt.port1 = static_cast<std::uint8_t>(io.inb(st) & line::st_loop);
        io.outb(p, static_cast<std::uint8_t>(io.inb(p) | line::d0_loop));
        a.lpt.port2 = static_cast<std::uint8_t>(io.inb(st) & line::st_loop);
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
    data_rmw(a, 0xFD, 0);     // CS low
    data_rmw(a, 0x7F, 0);     // DI low
    data_rmw(a, 0xFB, 0);     // SK low
    data_rmw(a, 0xFF, 0x10);  // power lines up, one at a time
    data_rmw(a, 0xFF, 0x20);
    data_rmw(a, 0xFF, 0x40);
    data_rmw(a, 0xFF, 0x80);  // DI idles high
}

void power_down(app& a) {
    data_rmw(a, 0xFD, 0);
    data_rmw(a, 0xFB, 0);
    data_rmw(a, 0xEF, 0);
    data_rmw(a, 0xDF, 0);
    data_rmw(a, 0xBF, 0);
    data_rmw(a, 0x7F, 0);
}

int system_main(platform& pf) {
    app a(pf);

    reset_ports(a);
    detect_writer(a);

    pf.gfx.initgraph();
    const int errorcode = pf.gfx.graphresult();
    if (errorcode != 0) {
        a.con().print(std::string("Graphics error: ") + pf.gfx.grapherrormsg(errorcode) + "\n");
        a.con().print("Press any key to continue");
        wait_any_key(a);
        return 1;
    }

    a.files.fp = pf.files.open("hzk16", "rb");
    if (!a.files.fp) {
        a.con().print("\a hanziku.dat file dont open !!");
        wait_any_key(a);
        pf.gfx.closegraph();
        return 1;
    }

    a.files.fp_txt = pf.files.open("slogan.txt", "rb");
    if (a.files.fp_txt) read_advert(a);

    a.lpt.lptstat = static_cast<std::uint16_t>(a.lpt.lptdata + 1);
    mask_irq7(a);
    if (writer_found(a)) power_up(a);

    const int code = prcadd(a);

    unmask_irq7(a);
    if (writer_found(a)) power_down(a);
    a.con().textattr(7);
    a.con().clrscr();
    return code;
}

}  // namespace pagerid
