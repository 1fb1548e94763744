#include "link/link.hpp"

#include "draw/frames.hpp"
#include "shell/app.hpp"

namespace pagerid {

namespace {

// Every line change is a read of the data register and a write of it with one
// bit changed: the link keeps no copy of the output byte.
void set_line(app& a, std::uint8_t mask, bool high) {
    port_io& io = a.pf.io;
    std::uint8_t v = io.inb(a.lpt.lptdata);
    v = high ? static_cast<std::uint8_t>(v | mask) : static_cast<std::uint8_t>(v & ~mask);
    io.outb(a.lpt.lptdata, v);
}

void cs(app& a, bool h) { set_line(a, line::cs, h); }
void sk(app& a, bool h) { set_line(a, line::sk, h); }
void di(app& a, bool h) { set_line(a, line::di, h); }

// Nine bits, bit 8 (the start bit) first.
void send_command(app& a, std::uint16_t add) {
    for (std::uint16_t bit = 0x100; bit != 0; bit = static_cast<std::uint16_t>(bit >> 1)) {
        if (add & bit) send1(a);
        else send0(a);
    }
}

void progress(app& a, int j) {
    if (j % 4 == 0) percent(a.fb(), 50 + 6 * j, 455);
}

void read_all(app& a, eeprom_image& target) {
    std::uint16_t add = 0;
    cs(a, false);
    int_dly(a, 50);
    target.fill(0);
    for (int j = 0; j < 64; ++j) {
        cs(a, true);
        int_dly(a, 1);
        add = static_cast<std::uint16_t>(add | 0x180);
        send_command(a, add);
        add = static_cast<std::uint16_t>(add + 1);
        // The chip's dummy 0 after the address is skipped, not sampled.
        sk(a, false);
        int_dly(a, 1);
        target[j] = 0;
        di(a, false);
        for (std::uint16_t bit = 0x8000; bit != 0; bit = static_cast<std::uint16_t>(bit >> 1)) {
            sk(a, true);
            int_dly(a, 1);
            if (a.pf.io.inb(a.lpt.lptstat) & line::st_do) target[j] |= bit;
            sk(a, false);
            int_dly(a, 1);
        }
        cs(a, false);
        int_dly(a, 1);
        progress(a, j);
    }
    cs(a, false);
    int_dly(a, 1);
}

}  // namespace

void int_dly(app& a, std::uint16_t usjs) {
    // The BIOS wait took the interval in a 16-bit CX:DX pair with CX = 0.
    a.pf.clk.wait_us(static_cast<std::uint16_t>(usjs * wait_unit_us));
}

void send1(app& a) {
    di(a, true);
    sk(a, false);
    int_dly(a, 1);
    sk(a, true);
    int_dly(a, 1);
}

void send0(app& a) {
    di(a, false);
    sk(a, false);
    int_dly(a, 1);
    sk(a, true);
    int_dly(a, 1);
}

void wenp(app& a) {
    cs(a, true);
    int_dly(a, 1);
    send_command(a, 0x130);
    cs(a, false);
    int_dly(a, 1);
}

void wdsp(app& a) {
    cs(a, true);
    int_dly(a, 1);
    send_command(a, 0x100);
    cs(a, false);
    int_dly(a, 1);
}

void eeprd(app& a) { read_all(a, a.eeprom); }

void checkwrite(app& a) { read_all(a, a.eepary); }

void eepwr(app& a) {
    wenp(a);
    for (int j = 0; j < 64; ++j) {
        std::uint16_t add = static_cast<std::uint16_t>(j | 0x140);
        cs(a, true);
        int_dly(a, 1);
        send_command(a, add);
        for (std::uint32_t bit = 0x8000; bit != 0; bit >>= 1) {
            if (a.eeprom[j] & bit) send1(a);
            else send0(a);
        }
        cs(a, false);
        sk(a, false);
        int_dly(a, 1);
        cs(a, true);
        cs(a, false);
        int_dly(a, 1);
        progress(a, j);
    }
    wdsp(a);
    cs(a, false);
    sk(a, false);
}

}  // namespace pagerid
