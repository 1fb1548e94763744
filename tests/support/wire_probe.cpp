/*
 * Turns data-register writes into frames: CS rising opens one, SK rising edges add their DI bits
 * and CS falling stores it, while status reads are timed into the open frame.
 */
#include "support/wire_probe.hpp"

namespace pagerid::test {

// Stops at the frame's last bit without padding: bits 1 0 1 from 1, with n 4, give 01 = 1.
std::uint32_t wire_frame::value(std::size_t from, std::size_t n) const {
    std::uint32_t v = 0;
    for (std::size_t i = from; i < from + n && i < bits.size(); ++i) v = (v << 1) | std::uint32_t(bits[i]);
    return v;
}

std::uint8_t wire_probe::read(int reg) {
    if (reg == 0) {
        ++data_reads;
        return data;
    }
    if (reg == 1) {
        ++status_reads;
        if (in_frame_) cur_.sample_us.push_back(clk_.now_us());
        std::uint8_t st = 0x0F;
        if (data & 0x01) st |= 0x10;
        if (do_line()) st |= 0x40;
        return st;
    }
    return 0xE0;
}

void wire_probe::write(int reg, std::uint8_t v) {
    if (reg != 0) return;
    ++data_writes;
    const std::uint8_t old = data;
    data = v;
    const bool cs_was = old & 0x02, cs_now = v & 0x02;
    const bool sk_was = old & 0x04, sk_now = v & 0x04;
    if (!cs_was && cs_now) {
        in_frame_ = true;
        cur_ = wire_frame{};
        cur_.cs_rise_us = clk_.now_us();
    }
    // Tested after the CS rise, so a write raising CS and SK together puts its bit in the new
    // frame.
    if (in_frame_ && cs_now && !sk_was && sk_now) {
        cur_.bits.push_back((v & 0x80) ? 1 : 0);
        cur_.edge_us.push_back(clk_.now_us());
    }
    if (cs_was && !cs_now && in_frame_) {
        cur_.cs_fall_us = clk_.now_us();
        frames.push_back(cur_);
        in_frame_ = false;
    }
    if (on_data) on_data(v);
}

}  // namespace pagerid::test
