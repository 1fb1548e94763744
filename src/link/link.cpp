#include "link/link.hpp"

namespace pagerid {

namespace {

void cs(writer_port& p, bool h) { set_line(p, line::cs, h); }
void sk(writer_port& p, bool h) { set_line(p, line::sk, h); }
void di(writer_port& p, bool h) { set_line(p, line::di, h); }

// Nine bits, bit 8 (the start bit) first.
void send_command(writer_port& p, std::uint16_t add) {
    for (std::uint16_t bit = 0x100; bit != 0; bit = static_cast<std::uint16_t>(bit >> 1)) {
        if (add & bit) send1(p);
        else send0(p);
    }
}

void word_finished(writer_port& p, const word_done& done, int j) {
    if (!done) return;
    mark_done(p, static_cast<std::uint32_t>(j), [&done](std::uint32_t n) { done(int(n)); });
}

// One complete CS cycle carrying a 9-bit command; after a write, whether
// the chip showed ready before it.
bool command_cycle(writer_port& p, std::uint16_t command, bool after_write) {
    cs(p, true);
    int_dly(p, 1);
    const bool ready = after_write && await_ready(p);
    send_command(p, command);
    cs(p, false);
    int_dly(p, 1);
    return ready;
}

// On a port that plays batches the whole read is one batch.
void read_all(writer_port& p, word_array& target, const word_done& done) {
    recording rec(p);
    std::uint16_t add = 0;
    cs(p, false);
    // 50 wait units at the standard pace.
    hold_lines(p, p.pace.read_pause_us);
    target.fill(0);
    for (int j = 0; j < 64; ++j) {
        cs(p, true);
        int_dly(p, 1);
        add = static_cast<std::uint16_t>(add | 0x180);
        send_command(p, add);
        add = static_cast<std::uint16_t>(add + 1);
        // The chip's dummy 0 after the address is skipped, not sampled.
        sk(p, false);
        int_dly(p, 1);
        target[j] = 0;
        di(p, false);
        for (std::uint16_t bit = 0x8000; bit != 0; bit = static_cast<std::uint16_t>(bit >> 1)) {
            sk(p, true);
            int_dly(p, 1);
            take_do(p, target[std::size_t(j)], bit);
            sk(p, false);
            int_dly(p, 1);
        }
        cs(p, false);
        int_dly(p, 1);
        word_finished(p, done, j);
    }
    cs(p, false);
    int_dly(p, 1);
    play_recorded(p);
}

}  // namespace

void int_dly(writer_port& p, std::uint16_t usjs) {
    // The BIOS wait took the interval in a 16-bit CX:DX pair with CX = 0.
    hold_lines(p, static_cast<std::uint16_t>(usjs * p.pace.phase_us));
}

bool await_ready(writer_port& p) {
    // Recorded: the port plays the word so far and reads DO on the held
    // lines until it shows ready, with one round trip at the end.
    if (p.stream) return play_recorded(p, line::st_do, ready_limit_us);
    // Elapsed time, not phases: a status read may cost more than a phase.
    const std::uint64_t t0 = p.clk.now_us();
    for (;;) {
        if (read_status(p) & line::st_do) return true;
        if (p.clk.now_us() - t0 >= ready_limit_us) return false;
        int_dly(p, 1);
    }
}

void send1(writer_port& p) {
    di(p, true);
    sk(p, false);
    int_dly(p, 1);
    sk(p, true);
    int_dly(p, 1);
}

void send0(writer_port& p) {
    di(p, false);
    sk(p, false);
    int_dly(p, 1);
    sk(p, true);
    int_dly(p, 1);
}

void wenp(writer_port& p) { command_cycle(p, 0x130, false); }

void wdsp(writer_port& p) { command_cycle(p, 0x100, false); }

void eeprd(writer_port& p, word_array& eeprom, const word_done& done) { read_all(p, eeprom, done); }

void checkwrite(writer_port& p, word_array& eepary, const word_done& done) {
    read_all(p, eepary, done);
}

// On a port that plays batches each word is one batch, from the ready wait
// before it to the one after it.
int eepwr(writer_port& p, const word_array& eeprom, const word_done& done) {
    recording rec(p);
    int ready = 0;
    wenp(p);
    for (int j = 0; j < 64; ++j) {
        const auto add = static_cast<std::uint16_t>(j | 0x140);
        cs(p, true);
        int_dly(p, 1);
        // The word before may still be programming.
        if (j > 0 && await_ready(p)) ++ready;
        send_command(p, add);
        for (std::uint32_t bit = 0x8000; bit != 0; bit >>= 1) {
            if (eeprom[std::size_t(j)] & bit) send1(p);
            else send0(p);
        }
        cs(p, false);
        sk(p, false);
        int_dly(p, 1);
        cs(p, true);
        cs(p, false);
        int_dly(p, 1);
        word_finished(p, done, j);
    }
    if (command_cycle(p, 0x100, true)) ++ready;  // wdsp, once the last word is in
    cs(p, false);
    sk(p, false);
    play_recorded(p);
    return ready;
}

}  // namespace pagerid
