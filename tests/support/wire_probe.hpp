// A logic analyser on the writer's lines: a parallel port that latches the
// data register, stamps every line change with the virtual time and cuts the
// traffic into chip-select frames (CS high to CS low), keeping the DI bit and
// the time of every SK rising edge inside each frame.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.hpp"
#include "ports/port_io.hpp"

namespace pagerid::test {

struct wire_frame {
    std::uint64_t cs_rise_us = 0, cs_fall_us = 0;
    std::vector<int> bits;                // DI at each SK rising edge
    std::vector<std::uint64_t> edge_us;   // time of each SK rising edge
    std::vector<std::uint64_t> sample_us; // time of each status read
    // The first n bits as a number, first bit most significant.
    std::uint32_t value(std::size_t from, std::size_t n) const;
};

class wire_probe : public parallel_port {
public:
    explicit wire_probe(const clock& c) : clk_(c) {}
    std::uint8_t read(int reg) override;
    void write(int reg, std::uint8_t v) override;

    // What DO shows when the status register is read (default: high).
    std::function<bool()> do_line = [] { return true; };
    // Called after every data-register write.
    std::function<void(std::uint8_t)> on_data;

    std::uint8_t data = 0;
    std::vector<wire_frame> frames;  // completed frames
    int data_writes = 0, data_reads = 0, status_reads = 0;

private:
    const clock& clk_;
    bool in_frame_ = false;
    wire_frame cur_;
};

}  // namespace pagerid::test
