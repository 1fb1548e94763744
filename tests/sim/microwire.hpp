// A tiny Microwire master for the tests: bit-bangs 93C46 instructions on
// four pins, a fixed stretch of virtual time per clock phase.
#pragma once
#include <cstdint>

#include "platform/clock.hpp"
#include "sim/eeprom93c46.hpp"
#include "sim/writer.hpp"

namespace pagerid::test {

struct pins {
    virtual ~pins() = default;
    virtual void cs(bool level) = 0;
    virtual void sk(bool level) = 0;
    virtual void di(bool level) = 0;
    virtual bool dout() = 0;
};

// Straight onto the chip's pins.
struct chip_pins : pins {
    explicit chip_pins(eeprom_93c46& c) : chip(c) {}
    void cs(bool l) override { chip.set_cs(l); }
    void sk(bool l) override { chip.set_sk(l); }
    void di(bool l) override { chip.set_di(l); }
    bool dout() override { return chip.data_out(); }
    eeprom_93c46& chip;
};

// Through the writer's port registers, one line per read-modify-write.
struct port_pins : pins {
    explicit port_pins(parallel_port& p) : port(p) {}
    void line(std::uint8_t mask, bool l) {
        const std::uint8_t v = port.read(0);
        port.write(0, static_cast<std::uint8_t>(l ? v | mask : v & ~mask));
    }
    void cs(bool l) override { line(writer_line::cs, l); }
    void sk(bool l) override { line(writer_line::sk, l); }
    void di(bool l) override { line(writer_line::di, l); }
    bool dout() override { return (port.read(1) & writer_line::dout) != 0; }
    parallel_port& port;
};

class microwire {
public:
    static constexpr unsigned ewen_cmd = 0x130, ewds_cmd = 0x100, eral_cmd = 0x120, wral_cmd = 0x110;
    static constexpr unsigned read_cmd = 0x180, write_cmd = 0x140, erase_cmd = 0x1C0;

    microwire(pins& p, virtual_clock& clk, std::uint32_t phase_us = 1)
        : p_(p), clk_(clk), phase_us_(phase_us) {}

    void phase() { clk_.advance_us(phase_us_); }
    // CS low time comes before each select, so a deselect leaves the clock
    // at the moment CS fell (when programming starts).
    void select() {
        phase();
        p_.cs(true);
        phase();
    }
    void deselect() {
        p_.sk(false);
        phase();
        p_.cs(false);
    }
    // One clock with DI = bit; DO as it reads after the rising edge.
    bool clock(bool bit) {
        p_.di(bit);
        p_.sk(false);
        phase();
        p_.sk(true);
        phase();
        return p_.dout();
    }
    // The low n bits of v, MSB first; DO after the last edge.
    bool send(unsigned v, int n) {
        bool out = true;
        for (int i = n - 1; i >= 0; --i) out = clock(((v >> i) & 1) != 0);
        return out;
    }
    std::uint16_t receive() {
        unsigned w = 0;
        for (int i = 0; i < 16; ++i) w = (w << 1) | (clock(false) ? 1u : 0u);
        return static_cast<std::uint16_t>(w);
    }

    // One whole instruction in its own CS cycle.
    std::uint16_t read(int a, bool* dummy = nullptr) {
        select();
        const bool d = send(read_cmd | unsigned(a), 9);
        if (dummy) *dummy = d;
        const std::uint16_t w = receive();
        deselect();
        return w;
    }
    void write(int a, std::uint16_t w, int data_clocks = 16) {
        select();
        send(write_cmd | unsigned(a), 9);
        send(w, data_clocks);
        deselect();
    }
    void simple(unsigned cmd, int extra_clocks = 0) {
        select();
        send(cmd, 9);
        send(0, extra_clocks);
        deselect();
    }
    void ewen() { simple(ewen_cmd); }
    void ewds() { simple(ewds_cmd); }
    void erase(int a) { simple(erase_cmd | unsigned(a)); }
    void eral() { simple(eral_cmd); }
    void wral(std::uint16_t w) {
        select();
        send(wral_cmd, 9);
        send(w, 16);
        deselect();
    }

    pins& lines() { return p_; }

private:
    pins& p_;
    virtual_clock& clk_;
    std::uint32_t phase_us_;
};

}  // namespace pagerid::test
